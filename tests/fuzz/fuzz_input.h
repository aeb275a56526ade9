// How the door fuzzer reads its input: a few control bytes (the clock,
// the multitasker, one injected fault, which files exist) followed by the
// BBS files themselves and the bytes another node appends to one of them
// while the door runs, each as a little-endian 16-bit length and its
// bytes. Shared by the fuzzer, which unpacks, and the seed maker, which
// packs the corpus.
//
//   byte 0      flags (kFlag... below)
//   bytes 1-2   BEGIN's clock, minute of the day (taken modulo 1440)
//   byte 3      second of that minute (modulo 50, so no run crosses a minute)
//   bytes 4-5   minutes from BEGIN to the last END (modulo 1440)
//   byte 6      multitasker: low 3 bits the environment (modulo 6), bit 3
//               the multiplex release is supported; bit 4 the clock is
//               DOSBox's (no midnight flag, ticks past midnight); bit 5
//               the other node grows ALIAS.SL2 instead of USER.SL2
//   byte 7      fault operation (0 none, see kFaultOps)
//   byte 8      low 3 bits the fault's file (modulo 5), high 5 bits its code
//   byte 9      low 4 bits how many calls fail (15: for good), high 4 bits
//               how many matching calls pass first
//   byte 10     bytes a short transfer moves fewer
//   byte 11     which runs get the fault: bit 0 the first END, bit 1 BEGIN,
//               bit 2 the last END; bits 3-5 the same for the growth
//   then        CONFIG.SL2, USER.SL2, ALIAS.SL2, the start-time file, and
//               the growth: bytes another node appends to USER.SL2 (or
//               ALIAS.SL2) just after the door's first read of it
//
// A short input reads as zeros and empty files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bbs_sample.h"

namespace doorfuzz {

// The CONFIG.SL2 record under a fuzzed one shorter than 6858 bytes (unless
// kFlagKeepConfigSizeMask keeps its size): node 3, caller record 2, data
// in C:\BBS\DATA\, 100 minutes, the DOS clock, no event.
inline bbssample::ConfigFields SampleConfig() {
    bbssample::ConfigFields fields = bbssample::SampleConfig();
    fields.seed = 5;
    return fields;
}

using Bytes = std::vector<uint8_t>;

enum : uint8_t {
    kFlagKeepConfigSizeMask = 0x07,  // all three bits set: CONFIG.SL2 keeps its fuzzed size
    kFlagConfigInHome = 0x08,        // CONFIG.SL2 only in the SLBBS directory C:\HOME
    kFlagNoAlias = 0x10,             // no ALIAS.SL2
    kFlagNoStartTime = 0x20,         // no start-time file before the first END
    kFlagNoUsers = 0x40,             // no USER.SL2
    kFlagPlainUserHeader = 0x80,     // USER.SL2's header says 256-byte records from byte 12
};

enum : uint8_t {
    kMultitaskerDosboxClock = 0x10,
    kMultitaskerGrowAlias = 0x20,
};

constexpr size_t kControlBytes = 12;

struct Input {
    uint8_t flags = 0;
    uint16_t beginMinute = 0;  // minute of the day
    uint8_t beginSecond = 0;
    uint16_t gapMinutes = 0;
    uint8_t multitasker = 0;
    uint8_t faultOp = 0;
    uint8_t faultTarget = 0;
    uint8_t faultTimes = 0;
    uint8_t faultShortBy = 0;
    uint8_t faultRuns = 0;
    Bytes config, users, aliases, startTime, growth;
};

inline Input Unpack(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    auto word = [&]() -> uint16_t {
        uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    };
    auto chunk = [&]() -> Bytes {
        size_t length = word();
        if (length > size - at) length = size - at;
        Bytes bytes(data + at, data + at + length);
        at += length;
        return bytes;
    };
    Input in;
    in.flags = byte();
    in.beginMinute = static_cast<uint16_t>(word() % 1440);
    in.beginSecond = static_cast<uint8_t>(byte() % 50);
    in.gapMinutes = static_cast<uint16_t>(word() % 1440);
    in.multitasker = byte();
    in.faultOp = byte();
    in.faultTarget = byte();
    in.faultTimes = byte();
    in.faultShortBy = byte();
    in.faultRuns = byte();
    in.config = chunk();
    in.users = chunk();
    in.aliases = chunk();
    in.startTime = chunk();
    in.growth = chunk();
    return in;
}

inline Bytes Pack(const Input& in) {
    Bytes out;
    auto word = [&](uint16_t value) {
        out.push_back(static_cast<uint8_t>(value));
        out.push_back(static_cast<uint8_t>(value >> 8));
    };
    auto chunk = [&](const Bytes& bytes) {
        word(static_cast<uint16_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    out.push_back(in.flags);
    word(in.beginMinute);
    out.push_back(in.beginSecond);
    word(in.gapMinutes);
    out.push_back(in.multitasker);
    out.push_back(in.faultOp);
    out.push_back(in.faultTarget);
    out.push_back(in.faultTimes);
    out.push_back(in.faultShortBy);
    out.push_back(in.faultRuns);
    chunk(in.config);
    chunk(in.users);
    chunk(in.aliases);
    chunk(in.startTime);
    chunk(in.growth);
    return out;
}

}  // namespace doorfuzz
