// Writes the door fuzzer's seed corpus (tests/fuzz/corpus) in the format
// of fuzz_input.h: a sample BBS that grants cleanly, and the odd files a
// sysop meets: a USER.SL2 cut short, headers with odd geometry, a
// start-time file holding "abc", an event pending, other clocks and
// multitaskers, a node held by another for a while.
//
//   door_fuzz_seeds DIRECTORY
#include <algorithm>
#include <cstdio>
#include <string>

#include "bbs_sample.h"
#include "fuzz_input.h"

using bbssample::Image;
using doorfuzz::Input;

namespace {

bbssample::ConfigFields Config() { return doorfuzz::SampleConfig(); }

bbssample::RecordFileFields Users() { return bbssample::SampleUsers(); }

bbssample::RecordFileFields Aliases() { return bbssample::SampleAliases(); }

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// BEGIN at 10:50:10, END 15 minutes later, on the sample BBS.
Input Sample() {
    Input in;
    in.beginMinute = 10 * 60 + 50;
    in.beginSecond = 10;
    in.gapMinutes = 15;
    in.config = bbssample::MakeConfig(Config());
    in.users = bbssample::MakeRecordFile(Users());
    in.aliases = bbssample::MakeRecordFile(Aliases());
    in.startTime = Text("9\r\n5\r\n");
    return in;
}

// Writes one seed. The fuzzer lays a CONFIG.SL2 shorter than 6858 bytes
// over its own sample record (the same as Config() gives), so a seed
// keeps only the bytes up to the event flag, the last field the door
// reads, unless it asks for CONFIG.SL2 to keep its size.
bool Write(const std::string& dir, const std::string& name, Input in) {
    if ((in.flags & doorfuzz::kFlagKeepConfigSizeMask) != doorfuzz::kFlagKeepConfigSizeMask)
        in.config.resize(std::min<size_t>(in.config.size(), kConfigEventPending + 1));
    std::string error;
    if (bbssample::WriteImage(dir + "/" + name, doorfuzz::Pack(in), &error)) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    bool ok = true;

    ok &= Write(dir, "sample", Sample());

    {  // USER.SL2 ends inside the caller's record
        Input in = Sample();
        auto users = Users();
        users.totalSize = 12 + 256 + 100;
        in.users = bbssample::MakeRecordFile(users);
        ok &= Write(dir, "short-user-file", in);
    }
    {  // 100-byte records: the caller's record holds no time word
        Input in = Sample();
        auto users = Users();
        users.recordSize = 100;
        in.users = bbssample::MakeRecordFile(users);
        ok &= Write(dir, "small-records", in);
    }
    {  // 219-byte records: only the low byte of the time word fits
        Input in = Sample();
        auto users = Users();
        users.recordSize = 219;
        in.users = bbssample::MakeRecordFile(users);
        ok &= Write(dir, "record-219", in);
    }
    {  // 300-byte records, records from byte 40
        Input in = Sample();
        auto users = Users();
        users.recordSize = 300;
        users.dataOffset = 40;
        in.users = bbssample::MakeRecordFile(users);
        ok &= Write(dir, "big-records", in);
    }
    {  // records that would start inside the header, and a record size of 0
        Input in = Sample();
        auto users = Users();
        users.dataOffset = 4;
        in.users = bbssample::MakeRecordFile(users);
        ok &= Write(dir, "offset-in-header", in);
        auto config = Config();
        config.userRecord = 1;
        in.config = bbssample::MakeConfig(config);
        ok &= Write(dir, "record-over-header", in);
        in.config = bbssample::MakeConfig(Config());
        users.dataOffset = 12;
        users.recordSize = 0;
        users.totalSize = 12 + 1024;
        in.users = bbssample::MakeRecordFile(users);
        ok &= Write(dir, "record-size-0", in);
    }
    {  // caller record numbers that are no record: 0, -1, and 16777217,
       // which 32-bit arithmetic with 256-byte records brings back to
       // record 1; records from byte 600, so record 0 lies after the header
        Input in = Sample();
        auto users = Users();
        users.dataOffset = 600;
        in.users = bbssample::MakeRecordFile(users);
        for (int32_t record : {0, -1, 16777217}) {
            auto config = Config();
            config.userRecord = record;
            in.config = bbssample::MakeConfig(config);
            ok &= Write(dir, "caller-record-" + std::to_string(record), in);
        }
    }
    {  // a header cut short, and an ALIAS.SL2 too short for its block
        Input in = Sample();
        in.users.resize(7);
        ok &= Write(dir, "header-cut", in);
        in = Sample();
        in.aliases.resize(100);
        ok &= Write(dir, "short-alias", in);
    }
    {  // "abc" in the start-time file, and an empty one
        Input in = Sample();
        in.startTime = Text("abc");
        ok &= Write(dir, "start-abc", in);
        in.startTime.clear();
        in.flags = doorfuzz::kFlagPlainUserHeader;
        ok &= Write(dir, "start-empty", in);
    }
    {  // an event pending, the BIOS tick clock, a 6857-byte CONFIG.SL2
        Input in = Sample();
        auto config = Config();
        config.eventPending = 1;
        in.config = bbssample::MakeConfig(config);
        ok &= Write(dir, "event-pending", in);
        config = Config();
        config.delayMethod = 2;
        config.node = -1;
        config.userRecord = 4;
        config.timeWord = 65530;
        in.config = bbssample::MakeConfig(config);
        ok &= Write(dir, "ticks-node-minus-1", in);
        config = Config();
        config.size = 6857;
        in.config = bbssample::MakeConfig(config);
        in.flags = doorfuzz::kFlagKeepConfigSizeMask;
        ok &= Write(dir, "config-6857", in);
    }
    {  // CONFIG.SL2 found through SLBBS; DataPath without a backslash
        Input in = Sample();
        in.flags = doorfuzz::kFlagConfigInHome | doorfuzz::kFlagNoAlias;
        ok &= Write(dir, "slbbs-home-no-alias", in);
        auto config = Config();
        config.dataPath = "C:\\BBS\\DATA";
        in = Sample();
        in.config = bbssample::MakeConfig(config);
        ok &= Write(dir, "datapath-no-backslash", in);
    }
    {  // DESQview, USER.SL2 held by another node for five reads (33), and
       // a read of the caller's record that comes up short once
        Input in = Sample();
        in.multitasker = 2;
        in.faultOp = 4;                      // read
        in.faultTarget = 1 | (1 << 3);       // USER.SL2, 33
        in.faultTimes = 5;
        in.faultRuns = 4;                    // the last END
        ok &= Write(dir, "user-held-33", in);
        in.multitasker = 4 | 8;              // Windows enhanced, multiplex release
        in.faultTarget = 1 | (7 << 3);       // USER.SL2, short
        in.faultTimes = 1 | (1 << 4);        // after the header read
        in.faultShortBy = 10;
        ok &= Write(dir, "user-read-short", in);
        in.faultOp = 5;                      // write
        in.faultTarget = 1 | (0 << 3);       // USER.SL2, 5, for good
        in.faultTimes = 15;
        ok &= Write(dir, "user-write-denied", in);
        in.faultRuns = 1;                    // the first END: the BEGIN after it finishes the grant
        ok &= Write(dir, "user-write-denied-then-begin", in);
    }
    {  // another node appends the caller's record to USER.SL2 while the
       // door has it open, and 300 bytes to ALIAS.SL2
        Input in = Sample();
        auto users = Users();
        users.records = 1;
        in.users = bbssample::MakeRecordFile(users);
        users.records = 3;
        Image full = bbssample::MakeRecordFile(users);
        in.growth.assign(full.begin() + in.users.size(), full.end());
        in.faultRuns = 1 << 3;  // in the first END
        ok &= Write(dir, "user-grows", in);
        in = Sample();
        in.aliases.resize(100);
        in.growth = Image(300, 0x41);
        in.multitasker = doorfuzz::kMultitaskerGrowAlias;
        in.faultRuns = 1 << 5;  // in the last END
        ok &= Write(dir, "alias-grows", in);
    }
    {  // USER.SL2 held for good from 23:59:49: the retries run past
       // midnight, on the BIOS service clock, the tick count, and DOSBox's
        for (uint8_t method : {0, 2}) {
            for (bool dosbox : {false, true}) {
                Input in = Sample();
                auto config = Config();
                config.delayMethod = method;
                in.config = bbssample::MakeConfig(config);
                in.beginMinute = 1439;
                in.beginSecond = 49;
                in.gapMinutes = 0;
                in.multitasker = dosbox ? doorfuzz::kMultitaskerDosboxClock : 0;
                in.faultOp = 4;                  // read
                in.faultTarget = 1 | (1 << 3);   // USER.SL2, 33
                in.faultTimes = 15;              // for good
                in.faultRuns = 4;                // the last END
                std::string name = "midnight-method-" + std::to_string(method) + (dosbox ? "-dosbox" : "");
                ok &= Write(dir, name, in);
            }
        }
    }
    return ok ? 0 : 1;
}
