// The multitasker tests at start-up, the time-slice releases and the
// pauses, on the simulated PC's clock, asserted on its call log.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/simulated_pc.h"
#include "timing/timing.h"

namespace {

using simpc::Call;
using simpc::Op;
using simpc::Sim;

// The PC timer divides 1193180 Hz by 65536, which gives 54925.49 us. Keeping the fraction stops
// multiples from drifting: 9 ticks are 494329 us.
constexpr double kTickMicros = 65536e6 / 1193180.0;  // one BIOS tick, about 54925 us
constexpr uint64_t kDayMicros = 86400ull * 1000000;
// The bound is far above what the tests here ask for. The largest request is 20 units, about 1.1 s
// at a tick a unit, and the longest scripted slices add some 2 s.
constexpr uint64_t kPauseLimitMicros = 30ull * 1000000;  // a pause longer than this hangs the node

// Used for failure messages and traces. A data area read has no registers to show, so it prints
// just the offset and the word returned, while a call prints its registers before and after.
// snprintf bounds the text to the buffer.
std::string Describe(const Call& c) {
    char text[96];
    if (c.op == Op::BiosData) {
        snprintf(text, sizeof text, "biosdata %04Xh = %04Xh", static_cast<unsigned>(c.position), c.done);
    } else {
        snprintf(text, sizeof text, "%s %02Xh AX=%04X CX=%04X DX=%04X -> AX=%04X CX=%04X DX=%04X", simpc::OpName(c.op),
                 c.vector, c.in.ax, c.in.cx, c.in.dx, c.out.ax, c.out.cx, c.out.dx);
    }
    return text;
}

// Thrown from inside a simulator hook to unwind out of Pause, which has no other way to be
// stopped. It carries no data, because Sim().hung holds the verdict.
struct Hung {};

// Runs Pause(units) with the node's patience as a bound on the simulated
// time; returns the simulated microseconds it took (across midnight too).
// A pause that would wait longer is stopped and leaves Sim().hung set.
uint64_t TimedPause(int16_t units) {
    // Copies of the hooks a test may have installed. The wrappers below forward to these copies,
    // and both are put back at the end, so scripting a clock and timing a pause can be combined.
    auto answer = Sim().answer;
    auto biosData = Sim().biosData;
    uint64_t last = Sim().micros, elapsed = 0;
    // Counts hook calls as a second bound. A scripted answer may add no simulated time, and then
    // the time limit alone would not stop a loop.
    long calls = 0;
    Sim().hung = false;
    auto account = [&] {
        uint64_t now = Sim().micros;
        // With last 10000 us before midnight and now 20000 us after it, the second branch adds
        // 30000. This holds for at most one midnight between two calls, which is why the account
        // is brought up to date at each hook call.
        elapsed += now >= last ? now - last : now + kDayMicros - last;  // the clock went round midnight
        last = now;
    };
    auto watch = [&] {
        account();
        // Testing on entry to a call means the pause stops at the first call past the limit.
        if (elapsed > kPauseLimitMicros || ++calls > 2000000) {
            Sim().hung = true;
            throw Hung{};
        }
    };
    Sim().answer = [&, answer](uint8_t vector, Registers& regs) {
        watch();
        // An empty std::function tests false, so with no earlier hook the wrapper reports the call
        // as unanswered and the simulator gives its own answer.
        return answer && answer(vector, regs);
    };
    Sim().biosData = [&, biosData](uint16_t offset, uint16_t& value) {
        watch();
        return biosData && biosData(offset, value);
    };
    try {
        Pause(units);
    } catch (const Hung&) {
    }
    // The hooks take the time before a call is answered, so the time spent in the last call is
    // still unaccounted for here.
    account();
    // The wrappers hold references to locals of this function, so they must be gone before it
    // returns. This point is reached after a finished pause and after a stopped one.
    Sim().answer = answer;
    Sim().biosData = biosData;
    return elapsed;
}

// The pause's log, read as clock readings and releases.
enum class Step { Reading, Release, Date };
// Value and ticks are filled for readings, calls for releases. For the other two delay methods
// ticks stays 0, so comparing it there changes nothing.
struct Token {
    Step step;
    uint32_t value = 0;  // a reading's value: low word, hundredths or 32-bit count
    int calls = 1;       // a release's service calls
    uint32_t ticks = 0;  // the DOS time's readings: the BIOS tick count read just before
};

// Accepts the four calls a release can make: INT 2Fh AX=1680h, INT 28h, INT 15h AX=1000h and INT
// 21h AX=EE01h. INT 28h is matched on its vector alone because it takes no function number in AX.
bool IsRelease(const Call& c) {
    return c.op == Op::Interrupt && ((c.vector == 0x2F && c.in.ax == 0x1680) || c.vector == 0x28 ||
                                     (c.vector == 0x15 && c.in.ax == 0x1000) ||
                                     (c.vector == 0x21 && c.in.ax == 0xEE01));
}

// Turns the raw call log into tokens. The method decides which calls count as a reading: 0 takes
// INT 1Ah, 1 takes the DOS time together with the tick count read before it, and 2 takes the tick
// count itself. A call that fits nothing fails the test but does not end the scan.
std::vector<Token> Tokens(int method, int* retries = nullptr) {
    std::vector<Token> out;
    const std::vector<Call>& log = Sim().log;
    if (retries) *retries = 0;
    uint32_t ticks = 0;  // the DOS time's pause: the tick count last read
    for (size_t i = 0; i < log.size(); ++i) {
        const Call& c = log[i];
        bool interrupt = c.op == Op::Interrupt;
        if (IsRelease(c)) {
            // Adjacent release calls merge into one token, so a 1680h attempt followed by INT 28h
            // is one release with calls = 2. A reading or date call in between starts a new one.
            if (!out.empty() && out.back().step == Step::Release)
                ++out.back().calls;
            else
                out.push_back({Step::Release});
        } else if (interrupt && c.vector == 0x21 && (c.in.ah == 0x2A || c.in.ah == 0x2B)) {
            // Date reads and date sets become tokens too, so a test can check where they fall.
            // ExpectPauseShape drops them before it judges the pattern.
            out.push_back({Step::Date});
        } else if (method == 0 && interrupt && c.vector == 0x1A && c.in.ah == 0x00) {
            // Just the low word from DX is kept, so these values wrap from FFFFh to 0 and are
            // compared for change, not for size.
            out.push_back({Step::Reading, c.out.dx});
        } else if (method == 1 && interrupt && c.vector == 0x21 && c.in.ah == 0x2C) {
            // The token pairs the hundredths with the tick count seen last, since either one
            // moving is the edge for this method.
            out.push_back({Step::Reading, c.out.dl, 1, ticks});
        } else if (method != 0 && c.op == Op::BiosData && c.position == 0x6E && i + 2 < log.size() &&
                   log[i + 1].op == Op::BiosData && log[i + 1].position == 0x6C &&
                   log[i + 2].op == Op::BiosData && log[i + 2].position == 0x6E) {
            // High, low, high: the count is taken only when both highs agree.
            uint32_t count = (c.done << 16) | log[i + 1].done;
            // If a carry falls between the reads, for example high 1, low 0000h, high 2, the
            // joined count would be 10000h instead of 20000h. Such a triple yields no token and
            // the next three reads are taken as a fresh attempt.
            if (log[i + 2].done != c.done) {
                if (retries) ++*retries;
            } else if (method == 2) {
                out.push_back({Step::Reading, count});
            } else {
                // For the DOS time the count is not a reading by itself. It waits here for the INT
                // 21h AH=2Ch call that follows.
                ticks = count;
            }
            // Skips the other two reads of the triple, whether or not it was accepted; the loop's
            // own increment passes the first.
            i += 2;
        } else {
            ADD_FAILURE() << "call " << i << " is no part of a pause: " << Describe(c);
        }
    }
    return out;
}

// A pause's shape: a first reading; readings without any release while
// they equal the first; the first differing reading (the edge); then
// passes of one release and one reading each. Returns the readings of the
// counting passes; *releases gets the calls of each release.
std::vector<uint32_t> ExpectPauseShape(int method, std::vector<int>* releases = nullptr, int* retries = nullptr) {
    // Works on a copy without the date tokens, because a midnight may put a date read and set
    // after any BIOS service reading and that does not change the pause's shape.
    std::vector<Token> all = Tokens(method, retries), t;
    for (const Token& token : all)
        if (token.step != Step::Date) t.push_back(token);
    std::vector<uint32_t> counted;
    // Index of the first token that differs from token 0. For hundredths 10, 10, 10, 11 with
    // unmoved ticks it ends at 3, and counting starts from the value 11.
    size_t edge = 1;
    // The DOS time's edge is the first move of its hundredths or of the ticks.
    while (edge < t.size() && t[edge].step == Step::Reading && t[edge].value == t[0].value &&
           t[edge].ticks == t[0].ticks)
        ++edge;
    // The size tests come before the indexing they guard. A release met while the clock still
    // shows its first value also lands here, because the scan stops at a token that is not a
    // reading.
    if (t.size() < 2 || t[0].step != Step::Reading || edge >= t.size() || t[edge].step != Step::Reading) {
        // ADD_FAILURE followed by a return is used because the ASSERT macros work only in
        // functions returning void. Callers get an empty or partial list and must check its size
        // before calling back().
        ADD_FAILURE() << "no clock edge before the first release";
        return counted;
    }
    // Moves in pairs from the token after the edge, so a release without a reading after it at the
    // end of the log is a failure too.
    for (size_t i = edge + 1; i < t.size(); i += 2) {
        if (t[i].step != Step::Release || i + 1 >= t.size() || t[i + 1].step != Step::Reading) {
            ADD_FAILURE() << "token " << i << ": passes must be one release then one reading";
            return counted;
        }
        if (releases) releases->push_back(t[i].calls);
        counted.push_back(t[i + 1].value);
    }
    // Even a pause of zero or negative units must give its slice away once.
    if (counted.empty()) ADD_FAILURE() << "the pause never released its slice";
    return counted;
}

// Gives each test a simulator at ten o'clock with detection already run, so MultitaskerKind,
// UseMultiplexRelease, DelayMethod and DosVersion do not carry over from the test before.
class TimingTest : public ::testing::Test {
protected:
    void SetUp() override {
        simpc::Reset();
        Sim().SetTime(10, 0);
        DetectMultitasker();
        // Detection makes logged calls of its own; dropping them lets a test assert on the whole
        // log.
        Sim().log.clear();
    }
    // Removes hooks whose closures belong to the finished test.
    void TearDown() override { simpc::Reset(); }
};

// --- Detection --------------------------------------------------------------

// What each environment answers to the five checks; -1 leaves plain
// DOS's answer (DOS 5.0 for the version call).
struct Environment {
    const char* name;
    // These are int so that -1 lies outside the register values, since 0 is a real answer for
    // several checks. The two AX fields, dosMajor and windowsStandardAx, replace the whole
    // register, and the three AL fields only its low byte.
    int desqViewAl, windowsEnhancedAl, dosMajor, windowsStandardAx, doubleDosAl;
    uint8_t kind;
};

void Answer(const Environment& env) {
    // The environment is captured by value, so the hook does not depend on how long the caller's
    // object lives.
    Sim().answer = [env](uint8_t vector, Registers& r) {
        // DESQview answers only the date call that spells DESQ.
        if (vector == 0x21 && r.ax == 0x2B01 && r.cx == 0x4445 && r.dx == 0x5351 && env.desqViewAl >= 0)
            r.al = static_cast<uint8_t>(env.desqViewAl);
        else if (vector == 0x2F && r.ax == 0x1600 && env.windowsEnhancedAl >= 0) r.al = static_cast<uint8_t>(env.windowsEnhancedAl);
        else if (vector == 0x21 && r.ah == 0x30 && env.dosMajor >= 0) r.ax = static_cast<uint16_t>(env.dosMajor);
        else if (vector == 0x2F && r.ax == 0x4680 && env.windowsStandardAx >= 0) r.ax = static_cast<uint16_t>(env.windowsStandardAx);
        else if (vector == 0x21 && r.ah == 0xE4 && env.doubleDosAl >= 0) r.al = static_cast<uint8_t>(env.doubleDosAl);
        else return false;
        // True marks the call as answered. For the version call, AX = 20 means AL = 20 and AH = 0,
        // that is major 20, minor 0.
        return true;
    };
}

// The checks of the table that a detection of `kind` makes: each up to
// the one that finds it, and the version call wherever it stands.
std::vector<const MultitaskerCheck*> ChecksMadeFor(uint8_t kind) {
    std::vector<const MultitaskerCheck*> made;
    bool found = false;
    for (const MultitaskerCheck& check : kMultitaskerChecks) {
        // The version row is recognised by its address in the table, not its content. For DesqView
        // the list is the DESQview row plus the version row, even though the search ended earlier.
        // Updating found after this line keeps the row that succeeded in the list.
        if (!found || &check == &kMultitaskerChecks[kDosVersionCheck]) made.push_back(&check);
        found |= check.kind == kind;
    }
    return made;
}

TEST_F(TimingTest, DetectionRunsTheChecksInOrderUntilOneAnswers) {
    // Columns follow Environment. Rows that answer several checks at once fix which one wins; rows
    // with a single odd value, such as 1600h returning 80h or 4680h returning 0100h, fix where an
    // answer stops counting as present.
    const Environment cases[] = {
        {"plain DOS 5", -1, -1, -1, -1, -1, NoMultitasker},
        {"DESQview", 0x00, -1, -1, -1, -1, DesqView},
        {"DESQview under Windows enhanced", 0x01, 0x03, -1, -1, -1, DesqView},
        {"DESQview answering everything", 0x00, 0x03, 20, 0x0000, 0x01, DesqView},
        {"Windows enhanced AL=03h", -1, 0x03, -1, -1, -1, WindowsEnhanced},
        {"Windows enhanced AL=01h", -1, 0x01, -1, -1, -1, WindowsEnhanced},
        {"Windows enhanced AL=FFh", -1, 0xFF, -1, -1, -1, WindowsEnhanced},
        {"Windows enhanced over DOS 20 and the rest", -1, 0x04, 20, 0x0000, 0x01, WindowsEnhanced},
        {"1600h AL=00h is absent", -1, 0x00, -1, -1, -1, NoMultitasker},
        {"1600h AL=80h is absent", -1, 0x80, -1, -1, -1, NoMultitasker},
        {"1600h AL=80h, then DOS 20", -1, 0x80, 20, -1, -1, Os2},
        {"DOS 20 over real/standard mode and DoubleDOS", -1, -1, 20, 0x0000, 0x01, Os2},
        {"DOS 10 is not OS/2 2.x", -1, -1, 10, -1, -1, NoMultitasker},
        {"DOS 3 under Windows real/standard mode", -1, -1, 3, 0x0000, -1, WindowsStandard},
        {"Windows real/standard mode", -1, -1, -1, 0x0000, -1, WindowsStandard},
        {"real/standard mode over DoubleDOS", -1, -1, -1, 0x0000, 0x01, WindowsStandard},
        {"4680h AX=0080h is absent", -1, -1, -1, 0x0080, -1, NoMultitasker},
        {"4680h AX=0100h is absent", -1, -1, -1, 0x0100, -1, NoMultitasker},
        {"DoubleDOS AL=01h", -1, -1, -1, -1, 0x01, DoubleDos},
        {"DoubleDOS AL=FFh", -1, -1, -1, -1, 0xFF, DoubleDos},
        {"DESQview check AL=FFh is absent", 0xFF, -1, -1, -1, -1, NoMultitasker},
    };
    for (const Environment& env : cases) {
        SCOPED_TRACE(env.name);
        simpc::Reset();
        Answer(env);
        // Junk values in all four globals show that detection writes each of them, including when
        // it finds nothing.
        MultitaskerKind = 0xAA;
        UseMultiplexRelease = false;
        DelayMethod = 7;
        DosVersion = 0xAAAA;
        DetectMultitasker();
        EXPECT_EQ(MultitaskerKind, env.kind);
        EXPECT_TRUE(UseMultiplexRelease);
        EXPECT_EQ(DelayMethod, DelayDosTime);
        // DOS returns the major version in AL, while DosVersion is expected with it in the high
        // byte: 20 gives 1400h and 3 gives 0300h. Rows without a version answer see DOS 5.0,
        // 0500h.
        EXPECT_EQ(DosVersion, env.dosMajor >= 0 ? env.dosMajor << 8 : 0x0500) << "the version on every road";
        std::vector<const MultitaskerCheck*> made = ChecksMadeFor(env.kind);
        // Must be an ASSERT, because the loop below indexes the log by the length of the other
        // list.
        ASSERT_EQ(Sim().log.size(), made.size()) << "one call per check made, nothing else";
        for (size_t i = 0; i < made.size(); ++i) {
            const Call& c = Sim().log[i];
            SCOPED_TRACE("call " + std::to_string(i) + ": " + Describe(c));
            ASSERT_EQ(c.op, Op::Interrupt);
            EXPECT_EQ(c.vector, made[i]->vector);
            EXPECT_EQ(c.in.ax, made[i]->ax);
            EXPECT_EQ(c.in.cx, made[i]->cx);
            EXPECT_EQ(c.in.dx, made[i]->dx);
            EXPECT_EQ(c.in.es, made[i]->es);
        }
    }
}

// The DESQview check is a set-date call with letters in CX and DX. On plain DOS it must be
// refused, or start-up would change the machine's date.
TEST_F(TimingTest, DetectionUnderPlainDosLeavesTheDateAlone) {
    simpc::Reset();
    DetectMultitasker();
    // Entry 0 is the DESQview check. The log holds it because detection runs again here after the
    // fixture cleared its own run.
    EXPECT_EQ(Sim().log[0].out.al, 0xFF) << "DOS refuses the year 4445h";
    // The three values are the simulator's date after Reset, so equality means the refused call
    // left it untouched.
    EXPECT_EQ(Sim().year, 2026);
    EXPECT_EQ(Sim().month, 12);
    EXPECT_EQ(Sim().day, 22);
}

// --- Release ----------------------------------------------------------------

struct ExpectedCall {
    uint8_t vector;
    // For INT 28h this is written as 0, matching what Calls() puts there.
    uint16_t ax;
};

// Reduces the log to vector and AX, and fails on anything that is not an interrupt, such as a data
// area read.
std::vector<ExpectedCall> Calls() {
    std::vector<ExpectedCall> calls;
    for (const Call& c : Sim().log) {
        EXPECT_EQ(c.op, Op::Interrupt);
        // INT 28h has no argument in AX, so whatever an earlier call left there is replaced by 0
        // to keep the comparison stable.
        calls.push_back({c.vector, c.vector == 0x28 ? uint16_t{0} : c.in.ax});
    }
    return calls;
}

void ExpectCalls(const std::vector<ExpectedCall>& expected) {
    std::vector<ExpectedCall> got = Calls();
    // A length mismatch ends this helper before it can index past the shorter list; the calling
    // test itself goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].vector, expected[i].vector) << "call " << i;
        EXPECT_EQ(got[i].ax, expected[i].ax) << "call " << i;
    }
}

// Answers INT 2Fh AX=1680h alone with the given AL, where 0 means the release is supported. Other
// calls still get the simulator's answers.
void MultiplexReleaseAnswers(uint8_t al) {
    Sim().answer = [al](uint8_t vector, Registers& r) {
        if (vector != 0x2F || r.ax != 0x1680) return false;
        r.al = al;
        return true;
    };
}

// UseMultiplexRelease acts as a latch: the first release tries 1680h, sees it unsupported, clears
// the latch and falls back to INT 28h. Later releases must go straight to INT 28h, so the log
// shows two calls once and then one.
TEST_F(TimingTest, UnsupportedMultiplexReleaseFallsBackToIdleForGood) {
    for (uint8_t kind : {NoMultitasker, WindowsStandard, WindowsEnhanced, Os2}) {
        SCOPED_TRACE(std::to_string(kind));
        // Sets the latch again, which the previous kind's fallback cleared. The detected kind is
        // then overwritten with the one under test.
        DetectMultitasker();
        MultitaskerKind = kind;
        Sim().log.clear();  // the sim's 1680h leaves AL=80h, as plain DOS
        ReleaseTimeSlice();
        ExpectCalls({{0x2F, 0x1680}, {0x28, 0}});
        EXPECT_FALSE(UseMultiplexRelease);
        for (int i = 0; i < 3; ++i) {
            Sim().log.clear();
            ReleaseTimeSlice();
            ExpectCalls({{0x28, 0}});
        }
    }
}

// With AL=00h the latch must survive, so four releases make exactly four 1680h calls and no INT
// 28h.
TEST_F(TimingTest, SupportedMultiplexReleaseIsTheOnlyCall) {
    for (uint8_t kind : {NoMultitasker, WindowsStandard, WindowsEnhanced, Os2}) {
        SCOPED_TRACE(std::to_string(kind));
        DetectMultitasker();
        MultitaskerKind = kind;
        MultiplexReleaseAnswers(0x00);
        Sim().log.clear();
        for (int i = 0; i < 4; ++i) ReleaseTimeSlice();
        ExpectCalls({{0x2F, 0x1680}, {0x2F, 0x1680}, {0x2F, 0x1680}, {0x2F, 0x1680}});
        EXPECT_TRUE(UseMultiplexRelease);
        EXPECT_EQ(Sim().CountInterrupt(0x28), 0);
        Sim().answer = nullptr;
    }
}

// These two kinds must ignore the latch. Running with it set and clear shows that neither value
// brings in a 1680h or INT 28h call.
TEST_F(TimingTest, DoubleDosAndDesqViewUseTheirOwnCalls) {
    struct Case {
        uint8_t kind;
        ExpectedCall call;
    };
    for (const Case& c : {Case{DoubleDos, {0x21, 0xEE01}}, Case{DesqView, {0x15, 0x1000}}}) {
        for (bool multiplex : {true, false}) {
            SCOPED_TRACE(std::to_string(c.kind) + (multiplex ? " latch set" : " latch clear"));
            MultitaskerKind = c.kind;
            UseMultiplexRelease = multiplex;
            Sim().log.clear();
            for (int i = 0; i < 3; ++i) ReleaseTimeSlice();
            ExpectCalls({c.call, c.call, c.call});
            if (c.kind == DoubleDos) {
                for (const Call& call : Sim().log) EXPECT_EQ(call.in.al, 1) << "one slice given away";
            }
        }
    }
}

// --- Pauses -----------------------------------------------------------------

TEST_F(TimingTest, ZeroAndNegativePausesStillWaitForTheEdgeAndReleaseOnce) {
    // Units are signed, and -32768 is the extreme: taken as unsigned it would be a pause of 32768
    // units. All of these must behave like the shortest possible pause, one edge and one pass.
    for (uint8_t method : {DelayBiosService, DelayDosTime, DelayBiosTicks}) {
        for (int16_t units : {int16_t{0}, int16_t{-1}, int16_t{-3}, int16_t{-32768}}) {
            SCOPED_TRACE("method " + std::to_string(method) + ", " + std::to_string(units) + " units");
            DelayMethod = method;
            Sim().SetTime(10, 0);
            Sim().micros += 20000;  // the edge comes some readings after the call
            Sim().log.clear();
            TimedPause(units);
            EXPECT_FALSE(Sim().hung);
            // A size of 1 means the first counting reading already satisfied the pause, which is
            // tested after the release and not before it.
            EXPECT_EQ(ExpectPauseShape(method).size(), 1u) << "one release, one more reading";
            EXPECT_GT(Tokens(method).size(), 3u) << "the edge wait took several readings";
        }
    }
}

// A method outside the three known ones must return at once, without a call and without simulated
// time passing. 80h and FFh also cover values that would be negative in a signed byte.
TEST_F(TimingTest, OtherDelayMethodsDoNotPause) {
    for (int method : {3, 4, 0x80, 0xFF}) {
        for (int16_t units : {int16_t{9}, int16_t{0}, int16_t{-1}}) {
            SCOPED_TRACE(method);
            DelayMethod = static_cast<uint8_t>(method);
            uint64_t before = Sim().micros;
            Pause(units);
            // The log was emptied by the fixture and is not cleared in the loop, so this covers
            // the earlier rounds as well.
            EXPECT_TRUE(Sim().log.empty());
            EXPECT_EQ(Sim().micros, before);
        }
    }
}

// DOS answers the time with these hundredths, then one hundredth more at
// every further reading.
void ScriptHundredths(std::vector<int> hundredths) {
    // Script and position are shared pointers because TimedPause copies the hook. A copy with its
    // own position would restart the script.
    auto script = std::make_shared<std::vector<int>>(std::move(hundredths));
    auto next = std::make_shared<size_t>(0);
    Sim().answer = [script, next](uint8_t vector, Registers& r) {
        if (vector != 0x21 || r.ah != 0x2C) return false;
        // Extends the script on demand, so a pause that runs long still sees a moving clock: after
        // 99 comes 0.
        if (*next >= script->size()) script->push_back((script->back() + 1) % 100);
        r.ch = 10;
        r.cl = 0;
        r.dh = 0;
        r.dl = static_cast<uint8_t>((*script)[(*next)++]);
        // No simulated time is added for the reading. Passes therefore cost little, and the BIOS
        // ticks stay well behind the requested units while the hundredths decide when the pause
        // ends.
        return true;
    };
}

TEST_F(TimingTest, DosTimeCountsFiveAndAHalfHundredthsAUnit) {
    struct Case {
        int16_t units;
        int hundredths;  // counted one at a time, so one pass each
    };
    // The target is units times 5.5 rounded down: 9 gives 49.5 and so 49, 1 gives 5, 20 gives 110.
    // Zero and negative units still take one pass. At 110 the count goes past a full second, so it
    // must be a running sum of steps, not one difference from the edge.
    const Case cases[] = {{9, 49}, {4, 22}, {1, 5}, {2, 11}, {0, 1}, {-3, 1}, {18, 99}, {20, 110}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.units) + " units");
        DelayMethod = DelayDosTime;
        // The third repeat of 10 is still edge wait. The count starts from 11, the first value
        // that differs.
        ScriptHundredths({10, 10, 10, 11});
        Sim().log.clear();
        TimedPause(c.units);
        std::vector<uint32_t> counted = ExpectPauseShape(DelayDosTime);
        ASSERT_EQ(counted.size(), static_cast<size_t>(c.hundredths));
        // After 49 steps from 11 the last reading is 60; after 110 it is 121 modulo 100, so 21.
        EXPECT_EQ(counted.back(), static_cast<uint32_t>((11 + c.hundredths) % 100));
    }
}

TEST_F(TimingTest, DosTimeCountsAcrossTheTurnOfTheSecond) {
    struct Case {
        const char* name;
        int16_t units;
        std::vector<int> hundredths;  // first reading, edge, then the passes
        size_t passes;
    };
    // A step below zero gets 100 added: 97 to 2 is -95 + 100 = 5. One unit needs 5 and two need
    // 11, so 5 + 6 ends in two passes, while 5 + 5 = 10 needs a third. In the last row the edge is
    // 3, so 7 gives 4 and 8 gives 5. The final 50 would show up as an extra pass if the count fell
    // short.
    const Case cases[] = {
        {"97 to 2 is 5", 1, {95, 97, 2, 50}, 1},
        {"97 to 2, then 6 more", 2, {95, 97, 2, 8, 50}, 2},
        {"97 to 2, then 5 is one short", 2, {95, 97, 2, 7, 8, 50}, 3},
        {"99 to 0 is 1", 1, {98, 99, 0, 1, 2, 3, 4, 50}, 5},
        {"the edge itself turns the second", 1, {99, 99, 3, 7, 8, 50}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelayMethod = DelayDosTime;
        ScriptHundredths(c.hundredths);
        Sim().log.clear();
        TimedPause(c.units);
        EXPECT_EQ(ExpectPauseShape(DelayDosTime).size(), c.passes);
    }
}

// Names for traces; any value other than the first two reads as BIOS ticks, which suits the three
// methods the loops pass in.
const char* MethodName(uint8_t method) {
    return method == DelayBiosService ? "BIOS service" : method == DelayDosTime ? "DOS time" : "BIOS ticks";
}

// A pause of `units` ends at the first reading at least `units` ticks after
// the edge: between units and units + 1 ticks after the call, plus the pass
// that read it. DOS time counts 5.5 hundredths a unit against 5.49 a tick,
// so it may take one tick more.
void ExpectPauseLength(uint64_t elapsed, int units, uint8_t method, double lastPass) {
    // Four units need 22 hundredths, but four ticks are 21.97, so the clock may still show 21
    // after the fourth tick and the fifth has to finish the pause.
    double extra = method == DelayDosTime ? 1 : 0;
    EXPECT_GE(elapsed, units * kTickMicros);
    // The caller supplies lastPass because the release that crosses the end can be as long as the
    // slice it set up.
    EXPECT_LE(elapsed, (units + 1 + extra) * kTickMicros + lastPass);
}

TEST_F(TimingTest, PausesLastTheRequestedTicksOnEachClock) {
    for (uint8_t method : {DelayBiosService, DelayDosTime, DelayBiosTicks}) {
        for (int16_t units : {int16_t{9}, int16_t{4}, int16_t{1}}) {
            // The phase is how far into a tick the call falls. At 0 the edge is a whole tick away,
            // at 0.99 about 550 us, which spans the range of total lengths for the same units.
            for (double phase : {0.0, 0.5, 0.99}) {
                SCOPED_TRACE(std::string(MethodName(method)) + ", " + std::to_string(units) + " units, phase " +
                             std::to_string(phase));
                DelayMethod = method;
                Sim().SetTime(10, 0);
                Sim().micros += static_cast<uint64_t>(phase * kTickMicros);
                Sim().log.clear();
                uint64_t elapsed = TimedPause(units);
                EXPECT_FALSE(Sim().hung);
                // 4500 us is two 2000 us releases and one 500 us reading, the longest pass when
                // the first release tries both calls.
                ExpectPauseLength(elapsed, units, method, 4500);
                if (method != DelayDosTime) {
                    // For 9 units at phase 0.5 the end is 9.5 ticks after the call. The 1000 us
                    // allow for rounding of the start. DOS time is left out because its
                    // rounded-down target, 49 hundredths for 9 units, is slightly less than 9
                    // ticks.
                    EXPECT_GT(elapsed, (units + 1 - phase) * kTickMicros - 1000) << "no earlier than the tick";
                }
                ExpectPauseShape(method);
            }
        }
    }
}

TEST_F(TimingTest, OnlyTheEdgeWaitReadsWithoutReleasing) {
    for (uint8_t method : {DelayBiosService, DelayDosTime, DelayBiosTicks}) {
        SCOPED_TRACE(MethodName(method));
        // Sets the release latch again for each method, without which the first release would be
        // two calls in the first round only.
        DetectMultitasker();
        DelayMethod = method;
        Sim().SetTime(10, 0);
        Sim().micros += 30000;
        Sim().log.clear();
        TimedPause(9);
        std::vector<int> releases;
        std::vector<uint32_t> counted = ExpectPauseShape(method, &releases);
        ASSERT_FALSE(releases.empty());
        EXPECT_EQ(releases[0], 2) << "plain DOS: the first release tries 1680h, then INT 28h";
        for (size_t i = 1; i < releases.size(); ++i) ASSERT_EQ(releases[i], 1) << "pass " << i;
    }
}

TEST_F(TimingTest, ReleasesPerTickOnTheSimulatedDefaults) {
    for (uint8_t method : {DelayBiosService, DelayDosTime, DelayBiosTicks}) {
        SCOPED_TRACE(MethodName(method));
        DelayMethod = method;
        Sim().SetTime(10, 0);
        Sim().log.clear();
        uint64_t elapsed = TimedPause(9);
        size_t passes = ExpectPauseShape(method).size();
        // Counting starts at the edge, one tick after a call at a tick's start.
        double perTick = passes / (elapsed / kTickMicros - 1);
        // Stored in the test report as a measured figure; the assertion below is separate.
        RecordProperty(std::string("releases_per_tick_method_") + std::to_string(method), std::to_string(perTick));
        // A pass is one 2000 us release and one 500 us reading; the DOS
        // time's pass reads the tick count too.
        double pass = 2000 + (method == DelayDosTime ? 1000 : 500);
        // A 2500 us pass gives about 22 releases a tick, a 3000 us one about 18. The tolerance of
        // 1 covers a doubled first release and the pass that crosses the end.
        EXPECT_NEAR(perTick, kTickMicros / pass, 1.0);
    }
}

// --- A DOS clock whose hundredths do not move on ----------------------------

// DOS answers the time of the simulated clock with the hundredths of
// hundredthsAt(ticks since midnight); each reading takes the usual time.
void ScriptDosHundredths(std::function<int(uint32_t)> hundredthsAt) {
    // Replaces the DOS time call only. The BIOS tick count still comes from the simulator and
    // keeps moving, which is what lets these pauses end.
    Sim().answer = [hundredthsAt](uint8_t vector, Registers& r) {
        if (vector != 0x21 || r.ah != 0x2C) return false;
        r.ch = 10;
        r.cl = 0;
        r.dh = 0;
        r.dl = static_cast<uint8_t>(hundredthsAt(Sim().Ticks()));
        // An answered call bypasses the simulator's own reading, so the hook has to charge the
        // time itself.
        Sim().micros += Sim().microsPerClockRead;
        return true;
    };
}

TEST_F(TimingTest, DosTimePauseEndsOnTheTicksWhateverDosAnswers) {
    struct Case {
        const char* name;
        int standing;                        // >= 0: the simulated DOS answers these hundredths for good
        std::function<int(uint32_t)> crawl;  // else this DOS answer
        int ticksOver;                       // ticks after its units a pause may end, from the call
    };
    const Case cases[] = {
        {"0 hundredths for good", 0, nullptr, 1},
        {"99 hundredths for good", 99, nullptr, 1},
        // Never two ticks still, but far too slow: the pause ends on the
        // ticks one tick after its units.
        {"one hundredth a tick", -1, [](uint32_t t) { return static_cast<int>(t % 100); }, 2},
    };
    for (const Case& c : cases) {
        for (int16_t units : {int16_t{9}, int16_t{4}, int16_t{2}, int16_t{1}}) {
            for (double slice : {2000.0, 3 * kTickMicros}) {
                for (double phase : {0.0, 0.5, 0.99}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(units) + " units, slice " +
                                 std::to_string(slice) + ", phase " + std::to_string(phase));
                    // Passing -1 leaves the hundredths to the crawl function installed two lines
                    // further on. The hook of the previous round is removed first so that it
                    // cannot mask the standing clock.
                    Sim().dosHundredths = c.standing;
                    Sim().answer = nullptr;
                    if (c.crawl) ScriptDosHundredths(c.crawl);
                    Sim().microsPerRelease = static_cast<uint32_t>(slice);
                    // Sets the latch again, which the releases[0] check below relies on in every
                    // round.
                    DetectMultitasker();
                    DelayMethod = DelayDosTime;
                    Sim().SetTime(10, 0);
                    Sim().micros += static_cast<uint64_t>(phase * kTickMicros);
                    Sim().log.clear();
                    uint64_t elapsed = TimedPause(units);
                    ASSERT_FALSE(Sim().hung) << "the node hangs in the pause";
                    // Counted from the first tick after the call.
                    EXPECT_GE(elapsed, (units + 1 - phase) * kTickMicros - 1000);
                    // The last pass may cross the end; the first release is two slices (1680h, INT 28h).
                    EXPECT_LE(elapsed, (units + c.ticksOver) * kTickMicros + 2 * slice + 2000);
                    std::vector<int> releases;
                    std::vector<uint32_t> counted = ExpectPauseShape(DelayDosTime, &releases);
                    // With 3000 us passes, 9 units hold at least 9 * 54925 / 3000 - 2, about 162
                    // passes. When a slice lasts three ticks there are just a few passes, so the
                    // bound would say nothing.
                    if (slice < kTickMicros) {
                        EXPECT_GE(counted.size(), units * kTickMicros / 3000 - 2) << "the slice given away all along";
                    }
                    for (size_t i = 1; i < releases.size(); ++i) ASSERT_EQ(releases[i], 1) << "INT 28h, pass " << i;
                    ASSERT_FALSE(releases.empty());
                    EXPECT_EQ(releases[0], 2) << "plain DOS: the first release tries 1680h, then INT 28h";
                }
            }
        }
    }
}

TEST_F(TimingTest, DosTimePauseEndsOnTheTicksAfterASliceOfWholeSeconds) {
    // A sound clock, but each slice given away lasts a second and a tick:
    // the hundredths show only about 5 of them.
    for (int16_t units : {int16_t{9}, int16_t{4}}) {
        SCOPED_TRACE(std::to_string(units) + " units");
        // About 1054925 us, chosen so that a whole second vanishes from the hundredths and just
        // the extra tick remains visible.
        Sim().microsPerRelease = static_cast<uint32_t>(1000000 + kTickMicros);
        DelayMethod = DelayDosTime;
        Sim().SetTime(10, 0);
        Sim().log.clear();
        uint64_t elapsed = TimedPause(units);
        ASSERT_FALSE(Sim().hung);
        // In the first round the first release is two slices, some 2.1 s or 38 ticks, while the
        // hundredths move by about 11 of the 49 needed. The tick count has to end the pause, or it
        // would go on for many more seconds.
        EXPECT_EQ(ExpectPauseShape(DelayDosTime).size(), 1u) << "the first pass was long enough";
        EXPECT_LE(elapsed, kTickMicros + 2 * Sim().microsPerRelease + 5000) << "the edge, the first release (1680h, INT 28h), one reading";
    }
}

TEST_F(TimingTest, DosTimeStandingStillPausesAcrossMidnight) {
    for (bool dosbox : {false, true}) {
        // Places midnight at the edge, in the count and, for 11, after the pause. Since the DOS
        // hundredths stand still, the tick count alone has to carry the pause through its own
        // reset.
        for (int before = 0; before <= 11; ++before) {
            SCOPED_TRACE(std::string(dosbox ? "DOSBox" : "BIOS") + " clock, call " + std::to_string(before) +
                         " ticks before midnight");
            Sim().dosHundredths = 0;
            Sim().dosboxClock = dosbox;
            // A round that crosses midnight can leave the flag set, so each round starts with it
            // cleared.
            Sim().midnightFlag = false;
            // The extra half tick keeps the call away from a tick boundary; with before = 0
            // midnight comes about 27463 us later.
            Sim().micros = kDayMicros - static_cast<uint64_t>((before + 0.5) * kTickMicros);
            DelayMethod = DelayDosTime;
            Sim().log.clear();
            uint64_t elapsed = TimedPause(9);
            ASSERT_FALSE(Sim().hung);
            // The BIOS ticks bound is used although the method is DOS time: with standing
            // hundredths the ticks end the pause, so the extra tick for 5.5 against 5.49 is not
            // granted.
            ExpectPauseLength(elapsed, 9, DelayBiosTicks, 4500);
            ExpectPauseShape(DelayDosTime);
        }
    }
}

TEST_F(TimingTest, DosTimeStandingStillZeroAndNegativePausesReleaseOnce) {
    for (int16_t units : {int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
        SCOPED_TRACE(std::to_string(units) + " units");
        // With the hundredths fixed, the edge can come only from the tick count.
        Sim().dosHundredths = 0;
        DelayMethod = DelayDosTime;
        Sim().SetTime(10, 0);
        Sim().micros += 20000;
        Sim().log.clear();
        uint64_t elapsed = TimedPause(units);
        ASSERT_FALSE(Sim().hung);
        EXPECT_LE(elapsed, kTickMicros + 4500) << "the next tick is the edge";
        EXPECT_EQ(ExpectPauseShape(DelayDosTime).size(), 1u) << "one release, one more reading";
    }
}

// --- The date after midnight ------------------------------------------------

struct DateCase {
    uint16_t year;
    uint8_t month, day;
    // The date expected in the set-date call, which is checked even where DOS refuses it.
    uint16_t newYear;
    uint8_t newMonth, newDay;
    bool dosAccepts;  // DOS takes years 1980 to 2099 only
};

// The rows cover a plain day, the ends of 30 and 31 day months, February in common and leap years,
// and the turn of the year.
const DateCase kDates[] = {
    {2024, 2, 28, 2024, 2, 29, true}, {2025, 2, 28, 2025, 3, 1, true}, {2024, 2, 29, 2024, 3, 1, true},
    {2026, 4, 30, 2026, 5, 1, true},  {2026, 12, 31, 2027, 1, 1, true}, {2026, 12, 22, 2026, 12, 23, true},
    {2026, 1, 31, 2026, 2, 1, true},  {2026, 6, 30, 2026, 7, 1, true},  {2026, 7, 31, 2026, 8, 1, true},
    {2000, 2, 28, 2000, 2, 29, true}, {2100, 2, 28, 2100, 2, 29, false},  // no century rule
};

TEST_F(TimingTest, BiosMidnightFlagAdvancesTheDosDate) {
    for (const DateCase& d : kDates) {
        SCOPED_TRACE(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day));
        Sim().year = d.year;
        Sim().month = d.month;
        Sim().day = d.day;
        Sim().midnightFlag = true;  // the BIOS service reports it at the first reading
        DelayMethod = DelayBiosService;
        Sim().log.clear();
        TimedPause(1);
        // One read and one set: the flag counts for one midnight, and the later readings of the
        // same pause must not advance the date again.
        ASSERT_EQ(Sim().CountInterrupt(0x21, 0x2A), 1);
        ASSERT_EQ(Sim().CountInterrupt(0x21, 0x2B), 1);
        std::vector<Token> t = Tokens(DelayBiosService);
        ASSERT_GE(t.size(), 3u);
        EXPECT_EQ(t[0].step, Step::Reading);
        EXPECT_EQ(t[1].step, Step::Date);
        EXPECT_EQ(t[2].step, Step::Date) << "the date is set right after the reading that reported midnight";
        for (const Call& c : Sim().log) {
            // Picks out the set-date call, which carries the year in CX, the month in DH and the
            // day in DL.
            if (c.op != Op::Interrupt || c.vector != 0x21 || c.in.ah != 0x2B) continue;
            EXPECT_EQ(c.in.cx, d.newYear);
            EXPECT_EQ(c.in.dh, d.newMonth);
            EXPECT_EQ(c.in.dl, d.newDay);
        }
        // For 2100 just the request is checked, as the simulated DOS keeps its old date.
        if (d.dosAccepts) {
            EXPECT_EQ(Sim().year, d.newYear);
            EXPECT_EQ(Sim().month, d.newMonth);
            EXPECT_EQ(Sim().day, d.newDay);
        }
    }
}

// The BIOS service on the simulated clock, its midnight flag replaced by
// `flag` at the readings listed.
void ScriptMidnightFlag(std::vector<int> readings, uint8_t flag) {
    // Numbers the readings from 0. It is shared because the hook is copied by TimedPause, and a
    // separate count in each copy would raise the flag at the wrong reading.
    auto count = std::make_shared<int>(0);
    Sim().answer = [readings, flag, count](uint8_t vector, Registers& r) {
        if (vector != 0x1A || r.ah != 0x00) return false;
        uint32_t ticks = Sim().Ticks();
        r.cx = static_cast<uint16_t>(ticks >> 16);
        r.dx = static_cast<uint16_t>(ticks);
        r.al = 0;
        for (int n : readings)
            if (n == *count) r.al = flag;
        ++*count;
        // Charged here so that reading numbers keep their usual relation to time, about 110
        // readings a tick in the edge wait.
        Sim().micros += Sim().microsPerClockRead;
        return true;
    };
}

TEST_F(TimingTest, EveryBiosServiceReadingLooksAtTheMidnightFlag) {
    struct Case {
        const char* name;
        int reading;  // 0 the first; 1 in the edge wait; 200 a counting pass
        uint8_t flag;
        int dateSets;
    };
    // At 500 us a reading the edge wait takes at most some 110 readings, and nine ticks of 2500 us
    // passes add nearly 200, so reading 200 falls in the count. The flag must equal 1; 2 and FFh
    // leave the date alone.
    const Case cases[] = {
        {"first reading", 0, 1, 1},
        {"edge wait", 1, 1, 1},
        {"counting pass", 200, 1, 1},
        {"flag 2 is not midnight", 0, 2, 0},
        {"flag 2 in a counting pass", 200, 2, 0},
        {"flag FFh", 1, 0xFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored in each round because a row with flag 1 moves the day to 29.
        Sim().year = 2024;
        Sim().month = 2;
        Sim().day = 28;
        ScriptMidnightFlag({c.reading}, c.flag);
        DelayMethod = DelayBiosService;
        Sim().SetTime(10, 0);
        Sim().log.clear();
        TimedPause(9);
        EXPECT_EQ(Sim().CountInterrupt(0x21, 0x2B), c.dateSets);
        EXPECT_EQ(Sim().CountInterrupt(0x21, 0x2A), c.dateSets) << "the date is not even read";
        EXPECT_EQ(Sim().day, c.dateSets ? 29 : 28);
        ExpectPauseShape(DelayBiosService);
    }
}

// --- Midnight, the hourly wrap and DOSBox's clock ---------------------------

TEST_F(TimingTest, BiosServicePauseAcrossMidnight) {
    // The long slice lets a single release jump over midnight, so the reset of the count need not
    // be seen close to the moment it happens.
    for (double slice : {2000.0, 3 * kTickMicros}) {
        for (int before = 0; before <= 11; ++before) {
            SCOPED_TRACE("call " + std::to_string(before) + " ticks before midnight, slice " + std::to_string(slice));
            Sim().year = 2026;
            Sim().month = 12;
            Sim().day = 31;
            Sim().midnightFlag = false;
            Sim().microsPerRelease = static_cast<uint32_t>(slice);
            Sim().micros = kDayMicros - static_cast<uint64_t>((before + 0.5) * kTickMicros);
            // Taken before the pause, because micros starts again from 0 when the day turns.
            uint64_t toMidnight = kDayMicros - Sim().micros;
            DelayMethod = DelayBiosService;
            Sim().log.clear();
            uint64_t elapsed = TimedPause(9);
            ASSERT_FALSE(Sim().hung);
            ExpectPauseLength(elapsed, 9, DelayBiosService, 2 * slice + 500);
            // A midnight in the last reading's own time is left for DOS to see.
            bool crossed = elapsed >= toMidnight && !Sim().midnightFlag;
            // A cleared flag after a crossing means a reading of the pause took it and must have
            // set the date once. From 31 December this also turns the month and year, giving 1
            // January 2027.
            EXPECT_EQ(Sim().CountInterrupt(0x21, 0x2B), crossed ? 1 : 0);
            EXPECT_EQ(Sim().day, crossed ? 1 : 31);
            EXPECT_EQ(Sim().year, crossed ? 2027 : 2026);
        }
    }
}

// The BIOS service counting from `start` at the simulated clock's pace.
void ScriptTickCount(uint32_t start) {
    // The origin is sampled when the hook is installed, so the simulated time has to be set before
    // this function is called.
    uint32_t origin = Sim().Ticks();
    Sim().answer = [start, origin](uint8_t vector, Registers& r) {
        if (vector != 0x1A || r.ah != 0x00) return false;
        uint32_t count = start + (Sim().Ticks() - origin);
        r.cx = static_cast<uint16_t>(count >> 16);
        r.dx = static_cast<uint16_t>(count);
        // No midnight is reported, so a falling low word here is purely the wrap.
        r.al = 0;
        Sim().micros += Sim().microsPerClockRead;
        return true;
    };
}

TEST_F(TimingTest, BiosServicePauseAcrossTheHourlyWrapCountsRealTicks) {
    // The low word wraps after 65536 ticks, close to an hour. From 1FFFAh the edge reads FFFBh and
    // nine ticks later the low word is 0004h, a 16-bit difference of 9. From 1FFFFh the edge
    // itself is the wrap. Treating either as midnight would miscount the pause.
    for (uint32_t start : {0x0001FFFAu, 0x0001FFFEu, 0x0001FFFFu, 0x0000FFF8u, 0x0017FFFCu}) {
        for (double slice : {2000.0, 3 * kTickMicros}) {
            SCOPED_TRACE("count " + std::to_string(start) + ", slice " + std::to_string(slice));
            Sim().microsPerRelease = static_cast<uint32_t>(slice);
            Sim().SetTime(10, 0);
            Sim().micros += static_cast<uint64_t>(kTickMicros / 2);
            ScriptTickCount(start);
            DelayMethod = DelayBiosService;
            Sim().log.clear();
            uint64_t elapsed = TimedPause(9);
            ASSERT_FALSE(Sim().hung);
            ExpectPauseLength(elapsed, 9, DelayBiosService, 2 * slice + 500);
            EXPECT_EQ(Sim().CountInterrupt(0x21, 0x2B), 0);
        }
    }
}

TEST_F(TimingTest, BiosTicksPauseAcrossMidnight) {
    for (double slice : {2000.0, 3 * kTickMicros}) {
        // The count drops to 0 with the new day, so an end computed as edge plus units would not
        // be reached for calls shortly before midnight.
        for (int before = 0; before <= 11; ++before) {
            SCOPED_TRACE("call " + std::to_string(before) + " ticks before midnight, slice " + std::to_string(slice));
            Sim().microsPerRelease = static_cast<uint32_t>(slice);
            Sim().micros = kDayMicros - static_cast<uint64_t>((before + 0.5) * kTickMicros);
            DelayMethod = DelayBiosTicks;
            Sim().log.clear();
            uint64_t elapsed = TimedPause(9);
            ASSERT_FALSE(Sim().hung) << "the count was reset at midnight";
            ExpectPauseLength(elapsed, 9, DelayBiosTicks, 2 * slice + 500);
        }
    }
}

TEST_F(TimingTest, DosboxClockNeverHangsAnyMethod) {
    for (uint8_t method : {DelayBiosService, DelayDosTime, DelayBiosTicks}) {
        // Before midnight, across it, and in DOSBox's hour 24 and later.
        for (double ticksAfterMidnight : {-30.0, -4.5, -0.5, 0.5, 20.0, 3600 * 18.2 * 1.5}) {
            SCOPED_TRACE(std::string(MethodName(method)) + ", " + std::to_string(ticksAfterMidnight) +
                         " ticks after midnight");
            Sim().dosboxClock = true;
            // Deliberately larger than a day for the positive values, since this clock runs on
            // past 24 hours.
            Sim().micros = static_cast<uint64_t>(kDayMicros + ticksAfterMidnight * kTickMicros);
            DelayMethod = method;
            Sim().log.clear();
            uint64_t elapsed = TimedPause(9);
            ASSERT_FALSE(Sim().hung);
            ExpectPauseLength(elapsed, 9, method, 4500);
            EXPECT_EQ(Sim().CountInterrupt(0x21, 0x2B), 0) << "DOSBox reports no midnight";
            EXPECT_EQ(Sim().day, 22);
            ExpectPauseShape(method);
        }
    }
}

// The BIOS data area's tick count from `start`, moving one tick every
// `readsPerTick` word reads (the timer may strike between any two reads).
void ScriptBiosDataCount(uint32_t start, int readsPerTick, int phase) {
    // Counts word reads across copies of the hook. Starting it at phase shifts where the first
    // tick falls.
    auto reads = std::make_shared<int>(phase);
    Sim().biosData = [start, readsPerTick, reads](uint16_t offset, uint16_t& value) {
        if (offset != 0x6C && offset != 0x6E) return false;
        // With 7 reads a tick and phase 6, the first read sees start and the second start + 1, so
        // a tick can strike inside one three-read count.
        uint32_t count = start + static_cast<uint32_t>(*reads / readsPerTick);
        ++*reads;
        value = static_cast<uint16_t>(offset == 0x6C ? count : count >> 16);
        return true;
    };
}

TEST_F(TimingTest, BiosTicksReadTheCountConsistentlyAcrossACarry) {
    // The tick falls on a different one of the three reads as the pause goes on, and the phases
    // shift the pattern further. Seven also exceeds the six reads of a retried count, so no tick
    // is skipped over.
    const int kReadsPerTick = 7;  // prime to the three reads of one count
    // Each start lies a few ticks below a carry into the high word. Around 1FFFFh, a high of 1
    // joined to a low of 0000h would read 10000h, 65536 ticks too low.
    for (uint32_t start : {0x0001FFFAu, 0x0001FFFEu, 0x0000FFFFu, 0x000AFFFDu}) {
        for (int phase = 0; phase < kReadsPerTick; ++phase) {
            SCOPED_TRACE("count " + std::to_string(start) + ", phase " + std::to_string(phase));
            ScriptBiosDataCount(start, kReadsPerTick, phase);
            DelayMethod = DelayBiosTicks;
            Sim().log.clear();
            TimedPause(9);
            ASSERT_FALSE(Sim().hung) << "a count 65536 ticks low reads as midnight";
            int retries = 0;
            std::vector<Token> t = Tokens(DelayBiosTicks, &retries);
            std::vector<uint32_t> counted = ExpectPauseShape(DelayBiosTicks, nullptr, nullptr);
            ASSERT_FALSE(counted.empty());
            uint32_t first = t[0].value;
            // When the first tick strikes between the first high word and the low word without a
            // carry, both highs agree and the count taken is start + 1.
            EXPECT_TRUE(first == start || first == start + 1) << first;
            for (const Token& token : t) {
                if (token.step != Step::Reading) continue;
                ASSERT_GE(token.value, first) << "no count read below the true one";
                // The edge is first + 1 and nine units follow, so first + 10 is the highest count
                // the pause should see.
                ASSERT_LE(token.value, first + 10) << "no count read above the true one";
            }
            EXPECT_EQ(counted.back(), first + 10) << "ends 9 ticks after the edge, no sooner, no later";
            // Nine ticks are 63 word reads, and a pass uses three, or six with a retry, so at
            // least 63 / 6 = 10 passes fit in integer division.
            EXPECT_GE(counted.size(), 9u * kReadsPerTick / 6);
        }
    }
}

}  // namespace
