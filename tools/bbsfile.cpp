// bbsfile: the sample-file library (bbs_sample) on the command line, for
// the end-to-end tests and the demo (tests/e2e/bbsfiles.py): it builds and
// edits CONFIG.SL2, USER.SL2 and ALIAS.SL2 images and reads their fields
// back. A PATH of "-" is the standard input or output.
//
// Exit codes: 0 done, 1 a file could not be written, read or understood,
// 2 a bad command line.
#include "bbs_sample.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace bbssample;

namespace {

// The figures in this text (6858, 45, 12 and the defaults) are typed out, while the commands take
// the sizes from the library's constants and most defaults from its field structs, so a change
// there needs one here too.
const char kUsage[] =
    "usage:\n"
    "  bbsfile layout\n"
    "  bbsfile pattern OUT --size BYTES [--seed S]\n"
    "  bbsfile config OUT [--from IN] [--node N] [--version V] [--data-path S]\n"
    "                     [--user-record N] [--time-word W] [--delay-method M]\n"
    "                     [--event E] [--size BYTES] [--seed S]\n"
    "  bbsfile records OUT [--from IN] [--records N] [--record-size S]\n"
    "                      [--data-offset D] [--seed S] [--time-word REC=W]...\n"
    "                      [--record REC=HEX]...\n"
    "  bbsfile read config|records IN\n"
    "\n"
    "layout   prints the sizes the tests need, one NAME VALUE a line.\n"
    "pattern  writes the filler bytes that the seed gives.\n"
    "config   writes a CONFIG.SL2 (6858 bytes unless --size). Defaults: node 1,\n"
    "         version 200, empty data path, user record 1, time word 0, delay\n"
    "         method 1, no event, seed 1. --data-path is stored as given (up to\n"
    "         45 characters).\n"
    "records  writes a headered record file (USER.SL2, ALIAS.SL2): the 12-byte\n"
    "         header, then records numbered from 1. Defaults: 4 records of 256\n"
    "         bytes from offset 12, seed 1. --record lays in a whole record,\n"
    "         --time-word sets a record's time word (none in a record too short\n"
    "         to hold it).\n"
    "--from   starts from IN's bytes and changes only the fields given.\n"
    "read     prints a file's fields, one NAME VALUE a line (the data path in\n"
    "         hexadecimal; for a record file the position of each whole\n"
    "         record as \"record N POSITION\").\n"
    "\n"
    "Every byte that no option sets comes from a pattern chosen by the seed.\n";

// Reports a bad command line and gives back exit code 2, so that a command can end with "return
// Usage(...)". It prints to stderr because stdout may be carrying the image when OUT is "-".
int Usage(const std::string& problem) {
    std::fprintf(stderr, "bbsfile: %s\n\n%s", problem.c_str(), kUsage);
    return 2;
}

// The counterpart of Usage for files that cannot be read, written or understood: exit code 1, and
// no usage text, since the command line itself was well formed.
int Fail(const std::string& problem) {
    std::fprintf(stderr, "bbsfile: %s\n", problem.c_str());
    return 1;
}

// For messages about input files only: "-" is always named as the input here, even though it can
// mean the output elsewhere.
std::string Named(const std::string& path) { return path == "-" ? "the standard input" : path; }

// The library opens files by path, so "-" is turned into the device path of the stream wanted. The
// same word gives /dev/stdin or /dev/stdout depending on `output`.
std::string SystemPath(const std::string& path, bool output) {
    if (path != "-") return path;
    return output ? "/dev/stdout" : "/dev/stdin";
}

// A whole-string decimal number in [low, high].
bool ParseNumber(const std::string& text, long long low, long long high, long long* value) {
    // Without this test an empty string would count as 0: strtoll would stop at once, and the
    // character it stopped on would be the terminator that the check below accepts.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno when a number overflows but never clears it, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    long long result = std::strtoll(text.c_str(), &end, 10);
    // Text left after the digits, as in "12x", fails on *end. On any failure *value stays as it
    // was, so a caller's default survives.
    if (errno != 0 || *end != 0 || result < low || result > high) return false;
    *value = result;
    return true;
}

// Appends the decoded bytes to `bytes`, so the caller passes in an empty image. Empty text
// succeeds and adds nothing. On a bad digit the bytes before it have already been added, so the
// content counts only when the result is true.
bool ParseHex(const std::string& text, Image* bytes) {
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        long byte = 0;
        for (size_t j = i; j < i + 2; ++j) {
            char c = text[j];
            int digit = c >= '0' && c <= '9' ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            // The high digit comes first: "3F" gives 3, then 3 * 16 + 15 = 63.
            byte = byte * 16 + digit;
        }
        bytes->push_back(uint8_t(byte));
    }
    return true;
}

// An option as typed, with the leading "--" taken off the name and the value still unchecked text.
// Options stay in command-line order, and a name may occur more than once.
struct Option {
    std::string name;
    std::string value;
};

// The words after the command: positional words and "--name value"
// options (every option takes a value).
bool SplitArguments(int argc, char** argv, std::vector<std::string>* words,
                    std::vector<Option>* options, std::string* problem) {
    // argv[0] is the program and argv[1] the command, which main has already taken.
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // The length test leaves a bare "--" as a positional word. A "-" is positional too, which
        // is what lets it stand for a standard stream.
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            if (i + 1 >= argc) {
                *problem = arg + " needs a value";
                return false;
            }
            // The next word is taken as the value whatever it looks like, so "--node -5" works,
            // and "--from --seed" makes "--seed" the input path.
            options->push_back({arg.substr(2), argv[++i]});
        } else {
            words->push_back(arg);
        }
    }
    return true;
}

// A numeric option and where its value goes.
struct NumberOption {
    const char* name;
    long long low;
    long long high;
    long long* value;
    // Set through the fifth initializer of a table row; rows that leave it out may be used both
    // for new files and with --from.
    bool newFileOnly = false;  // it shapes a new file, so --from refuses it
    // Set by TakeOptions when the option occurs, for callers that must tell a missing option from
    // one given its default value.
    bool given = false;
};

// Reads the numeric options of `table`; any other option must be named
// in `others`. `editing`: --from was given.
bool TakeOptions(const std::vector<Option>& options, std::vector<NumberOption>& table,
                 const std::vector<std::string>& others, bool editing, std::string* problem) {
    // Each value is stored through its entry's pointer, so an option that is not given leaves the
    // caller's variable at its starting value, and one given twice keeps the last value. The
    // pointers refer to the caller's locals, which must outlive the table.
    for (const Option& option : options) {
        bool known = false;
        for (NumberOption& entry : table) {
            if (option.name != entry.name) continue;
            known = entry.given = true;
            // Tested before the number is parsed, so an option that cannot go with --from is
            // refused for that reason even when its value is malformed too.
            if (editing && entry.newFileOnly) {
                *problem = "--" + option.name + " builds a new file; it does not go with --from";
                return false;
            }
            if (!ParseNumber(option.value, entry.low, entry.high, entry.value)) {
                *problem = "--" + option.name + " wants a number from " + std::to_string(entry.low) +
                           " to " + std::to_string(entry.high) + ", not \"" + option.value + "\"";
                return false;
            }
        }
        // Names in `others` are only accepted here, not read; the caller has to go through the
        // options again to use their values.
        for (const std::string& other : others) known = known || option.name == other;
        if (!known) {
            *problem = "unknown option --" + option.name;
            return false;
        }
    }
    return true;
}

// A REC=VALUE option: the record number and the text after '='.
bool SplitRecordOption(const Option& option, long long* record, std::string* value) {
    // Splits at the first '=', so "3=65535" gives record 3 and "65535", and any later '=' stays in
    // the value. The value is left as text because --time-word wants a decimal number and --record
    // wants hexadecimal.
    size_t equals = option.value.find('=');
    if (equals == std::string::npos) return false;
    *value = option.value.substr(equals + 1);
    // The range allows zero and negative record numbers; it only makes sure that the callers'
    // casts to int32_t lose nothing.
    return ParseNumber(option.value.substr(0, equals), INT32_MIN, INT32_MAX, record);
}

// Runs before TakeOptions, because the fields of IN have to be loaded before the options are laid
// over them. The first --from counts, and an empty result means that a new file is built.
std::string FromPath(const std::vector<Option>& options) {
    for (const Option& option : options)
        if (option.name == "from") return option.value;
    return std::string();
}

// Gives 0 or the exit code, with the error already printed, so callers write "if (int failed =
// Read(...)) return failed;".
int Read(const std::string& path, Image* image) {
    std::string error;
    return ReadImage(SystemPath(path, false), image, &error) ? 0 : Fail(error);
}

// The last step of every building command: its result is the exit code of the program.
int Write(const std::string& path, const Image& image) {
    std::string error;
    return WriteImage(SystemPath(path, true), image, &error) ? 0 : Fail(error);
}

// Two capital digits a byte, so a path holding spaces, line breaks or control bytes still prints
// as one word on its line. An empty path gives an empty value.
std::string Hex(const std::string& text) {
    std::string out;
    // Two digits and the terminator.
    char digits[3];
    // The unsigned type matters: a plain char may be signed, and byte E9 would then be widened to
    // FFFFFFE9 and cut to "FF" by the three-byte buffer.
    for (unsigned char c : text) {
        std::snprintf(digits, sizeof digits, "%02X", c);
        out += digits;
    }
    return out;
}

// True when the parser found every field. Editing needs this because all fields are written back,
// including those no option names; printing needs it so that no field is shown that the image did
// not hold.
bool Complete(const ParsedConfig& parsed) {
    return parsed.hasNode && parsed.hasVersion && parsed.hasDataPath && parsed.hasUserRecord &&
           parsed.hasTimeWord && parsed.hasDelayMethod && parsed.hasEventPending;
}

// ------------------------------------------------------------- commands

int CommandLayout() {
    // The values come straight from the library's constants; the casts make them match %u whatever
    // type the constants have.
    std::printf("CONFIG_SIZE %u\n", unsigned(kConfigRecordSize));
    std::printf("CONFIG_TIME_WORD_OFFSET %u\n", unsigned(kConfigTimeWord));
    std::printf("DATA_PATH_CAPACITY %u\n", unsigned(kDataPathCapacity));
    std::printf("HEADER_SIZE %u\n", unsigned(kRecordHeaderSize));
    std::printf("USER_RECORD_SIZE %u\n", unsigned(kUserRecordSize));
    std::printf("USER_TIME_WORD %u\n", unsigned(kUserTimeWord));
    return 0;
}

int CommandPattern(const std::string& path, const std::vector<Option>& options) {
    long long size = 0, seed = 1;
    std::vector<NumberOption> table = {
        {"size", 0, (long long)kMaxImageSize, &size},
        {"seed", 0, UINT32_MAX, &seed},
    };
    std::string problem;
    if (!TakeOptions(options, table, {}, false, &problem)) return Usage(problem);
    // Relies on "size" being the first row of the table. A size of 0 is accepted and gives an
    // empty file, which is why the test looks at `given` and not at the number.
    if (!table[0].given) return Usage("pattern needs --size");
    Image image(static_cast<size_t>(size));
    // Each byte depends only on the seed and its own position, so equal seeds give equal files.
    for (size_t i = 0; i < image.size(); ++i) image[i] = PatternByte(uint32_t(seed), i);
    return Write(path, image);
}

int CommandConfig(const std::string& path, const std::vector<Option>& options) {
    // Starts with the library's defaults, which stand for a new file. With --from they are
    // replaced by what IN holds, and in both cases the options are then laid over them.
    ConfigFields fields;
    Image image;
    const std::string from = FromPath(options);
    if (!from.empty()) {
        // IN is read whole into memory before OUT is written, so both may name the same file.
        if (int failed = Read(from, &image)) return failed;
        ParsedConfig parsed = ParseConfig(image);
        if (!Complete(parsed)) return Fail(Named(from) + " ends before the last field of a configuration");
        fields = parsed.fields;
    }
    // Wide copies of the fields for the option table, which stores through long long pointers.
    // They start at the current values, so an option left out keeps the default or the value from
    // IN.
    long long node = fields.node, version = fields.version, userRecord = fields.userRecord,
              timeWord = fields.timeWord, delayMethod = fields.delayMethod, event = fields.eventPending,
              size = kConfigRecordSize, seed = 1;
    std::vector<NumberOption> table = {
        {"node", INT16_MIN, INT16_MAX, &node},
        {"version", INT16_MIN, INT16_MAX, &version},
        {"user-record", INT32_MIN, INT32_MAX, &userRecord},
        {"time-word", 0, UINT16_MAX, &timeWord},
        {"delay-method", 0, UINT8_MAX, &delayMethod},
        {"event", 0, UINT8_MAX, &event},
        {"size", 0, (long long)kMaxImageSize, &size, true},
        {"seed", 0, UINT32_MAX, &seed, true},
    };
    std::string problem;
    if (!TakeOptions(options, table, {"data-path", "from"}, !from.empty(), &problem)) return Usage(problem);
    for (const Option& option : options) {
        if (option.name != "data-path") continue;
        // A path that is too long is refused, never cut short. As with the numbers, the last
        // --data-path wins.
        if (option.value.size() > kDataPathCapacity)
            return Usage("--data-path holds at most 45 characters, \"" + option.value + "\" has " +
                         std::to_string(option.value.size()));
        fields.dataPath = option.value;
        // Replaced together with the text, so that a length carried in `fields` from IN cannot
        // stay beside a new path.
        fields.dataPathLength = -1;
    }
    // The casts cannot change a value: the table limited each option to the range of its field,
    // and values not given came from the fields themselves.
    fields.node = int16_t(node);
    fields.version = int16_t(version);
    fields.userRecord = int32_t(userRecord);
    fields.timeWord = uint16_t(timeWord);
    fields.delayMethod = uint8_t(delayMethod);
    fields.eventPending = uint8_t(event);
    fields.size = size_t(size);
    fields.seed = uint32_t(seed);
    // A new file is built whole from the fields, size and seed. An edited one has only its fields
    // written into the bytes of IN, which is why --size and --seed are refused with --from.
    if (from.empty())
        image = MakeConfig(fields);
    else
        PutConfigFields(image, fields);
    return Write(path, image);
}

int CommandRecords(const std::string& path, const std::vector<Option>& options) {
    RecordFileFields fields;
    Image image;
    const std::string from = FromPath(options);
    if (!from.empty()) {
        if (int failed = Read(from, &image)) return failed;
        auto geometry = ReadGeometry(image);
        if (!geometry) return Fail(Named(from) + " ends inside its header");
        // Only the geometry is taken over from IN; the record count is not needed, because
        // --records is refused when editing.
        fields.recordSize = geometry->recordSize;
        fields.dataOffset = geometry->dataOffset;
    }
    long long records = fields.records, recordSize = fields.recordSize, dataOffset = fields.dataOffset,
              seed = fields.seed;
    std::vector<NumberOption> table = {
        {"records", 0, INT32_MAX, &records, true},
        {"record-size", 0, UINT16_MAX, &recordSize},
        {"data-offset", INT32_MIN, INT32_MAX, &dataOffset},
        {"seed", 0, UINT32_MAX, &seed, true},
    };
    std::string problem;
    if (!TakeOptions(options, table, {"time-word", "record", "from"}, !from.empty(), &problem))
        return Usage(problem);
    // Settled before the loop below, which checks --record against the final record size, so
    // --record-size may come after --record on the command line.
    fields.records = int32_t(records);
    fields.recordSize = uint16_t(recordSize);
    fields.dataOffset = int32_t(dataOffset);
    fields.seed = uint32_t(seed);

    for (const Option& option : options) {
        long long record = 0, minutes = 0;
        std::string value;
        if (option.name == "time-word") {
            // For example "2=1440" sets the time word of record 2 to 1440. Whether the record can
            // hold one is left to the library.
            if (!SplitRecordOption(option, &record, &value) || !ParseNumber(value, 0, UINT16_MAX, &minutes))
                return Usage("--time-word wants REC=W (W from 0 to 65535), not \"" + option.value + "\"");
            fields.timeWords.emplace_back(int32_t(record), uint16_t(minutes));
        } else if (option.name == "record") {
            Image bytes;
            if (!SplitRecordOption(option, &record, &value) || !ParseHex(value, &bytes))
                return Usage("--record wants REC=HEX, not \"" + option.value + "\"");
            // A record image must fill its record exactly: with the default 256-byte records that
            // is 512 hexadecimal digits.
            if (bytes.size() != fields.recordSize)
                return Usage("record " + std::to_string(record) + " is " + std::to_string(bytes.size()) +
                             " bytes, not " + std::to_string(fields.recordSize));
            if (!from.empty()) return Usage("--record builds a new file; it does not go with --from");
            fields.recordImages.emplace_back(int32_t(record), bytes);
        }
    }

    if (from.empty()) {
        // The size is worked out before anything is built, so that a large count times a large
        // record size is refused instead of being allocated.
        uint64_t size = RecordFileSize(fields);
        if (size > kMaxImageSize)
            return Usage("the file would be " + std::to_string(size) + " bytes, more than " +
                         std::to_string(kMaxImageSize));
        return Write(path, MakeRecordFile(fields));
    }
    // The header goes in first: SetTimeWord is given only the image, so the geometry it finds a
    // record by has to be there already. Time words therefore land according to a new
    // --record-size or --data-offset, while the record bytes themselves are not moved.
    PutGeometry(image, RecordGeometry{fields.recordSize, fields.dataOffset});
    for (const auto& [record, minutes] : fields.timeWords)
        if (!SetTimeWord(image, record, minutes))
            return Fail(Named(from) + " has no time word for record " + std::to_string(record));
    return Write(path, image);
}

// Prints nothing on stdout unless all fields are present, so a caller never gets a partial list.
int ReadConfig(const Image& image, const std::string& path) {
    ParsedConfig parsed = ParseConfig(image);
    if (!Complete(parsed)) return Fail(Named(path) + " ends before the last field of a configuration");
    const ConfigFields& f = parsed.fields;
    std::printf("node %d\n", f.node);
    std::printf("version %d\n", f.version);
    std::printf("data_path %s\n", Hex(f.dataPath).c_str());
    std::printf("user_record %" PRId32 "\n", f.userRecord);
    std::printf("time_word %u\n", unsigned(f.timeWord));
    std::printf("delay_method %u\n", unsigned(f.delayMethod));
    std::printf("event_pending %u\n", unsigned(f.eventPending));
    return 0;
}

int ReadRecords(const Image& image, const std::string& path) {
    auto geometry = ReadGeometry(image);
    if (!geometry) return Fail(Named(path) + " ends inside its header");
    RecordCount count = CountRecords(image, *geometry);
    std::printf("record_size %u\n", unsigned(geometry->recordSize));
    std::printf("data_offset %" PRId32 "\n", geometry->dataOffset);
    std::printf("records %" PRIu64 "\n", count.whole);
    // Records count from 1. The second limit keeps n inside the int32_t that RecordPosition takes;
    // n itself is 64 bits wide, so it can step past that limit and end the loop.
    for (uint64_t n = 1; n <= count.whole && n <= uint64_t(INT32_MAX); ++n)
        std::printf("record %" PRIu64 " %" PRIu32 "\n", n, RecordPosition(*geometry, int32_t(n)));
    return 0;
}

int CommandRead(const std::vector<std::string>& words, const std::vector<Option>& options) {
    if (!options.empty()) return Usage("read takes no options");
    // The count is tested first, which makes words[0] and words[1] valid for everything after it.
    if (words.size() != 2 || (words[0] != "config" && words[0] != "records"))
        return Usage("read wants config or records and a PATH");
    Image image;
    if (int failed = Read(words[1], &image)) return failed;
    return words[0] == "config" ? ReadConfig(image, words[1]) : ReadRecords(image, words[1]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command given");
    const std::string command = argv[1];
    // Help that was asked for goes to stdout with exit code 0, unlike the usage text after a
    // mistake. It is recognised only in the place of the command.
    if (command == "-h" || command == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::vector<std::string> words;
    std::vector<Option> options;
    std::string problem;
    if (!SplitArguments(argc, argv, &words, &options, &problem)) return Usage(problem);

    if (command == "layout") return words.empty() && options.empty() ? CommandLayout() : Usage("layout takes nothing");
    if (command == "read") return CommandRead(words, options);
    bool builds = command == "pattern" || command == "config" || command == "records";
    // An unknown command is reported before the word count, so a mistyped name is not answered
    // with a complaint about its PATH. The commands below rely on words[0] being there.
    if (!builds) return Usage("unknown command \"" + command + "\"");
    if (words.size() != 1) return Usage(command + " wants one PATH");
    if (command == "pattern") return CommandPattern(words[0], options);
    if (command == "config") return CommandConfig(words[0], options);
    return CommandRecords(words[0], options);
}
