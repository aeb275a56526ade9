// bbsfile: writes sample CONFIG.SL2, USER.SL2 and ALIAS.SL2 files for the
// demo and the tests, and prints their fields back.
//
// Exit codes: 0 done, 1 a file could not be written, read or understood,
// 2 a bad command line.
#include "bbs_sample.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace bbssample;

namespace {

const char kUsage[] =
    "usage:\n"
    "  bbsfile config PATH [--node N] [--version V] [--data-path S]\n"
    "                      [--data-path-length L] [--user-record N] [--time-word W]\n"
    "                      [--delay-method M] [--event 0|1] [--size BYTES] [--seed S]\n"
    "  bbsfile users PATH [--records N] [--record-size S] [--data-offset D]\n"
    "                     [--time-word REC=W]... [--seed S] [--truncate BYTES]\n"
    "  bbsfile alias PATH [--records N] [--record-size S] [--data-offset D]\n"
    "                     [--seed S] [--truncate BYTES]\n"
    "  bbsfile show PATH [--as config|users|alias]\n"
    "  bbsfile timeword PATH [REC]\n"
    "\n"
    "config   writes a CONFIG.SL2 (6858 bytes unless --size). Defaults: node 1,\n"
    "         version 200, empty data path, user record 1, time word 0, delay\n"
    "         method 1, no event, seed 1. --data-path is stored as given (up to\n"
    "         45 characters; end it with a backslash); --data-path-length stores\n"
    "         a different length byte in front of it.\n"
    "users    writes a USER.SL2: a 12-byte header, then records numbered from 1.\n"
    "         Defaults: 4 records of 256 bytes from offset 12, seed 1. Each\n"
    "         --time-word REC=W sets record REC's time word (offset 218) to W.\n"
    "alias    writes an ALIAS.SL2 the same way (default seed 2).\n"
    "         --truncate cuts the file to BYTES (header included).\n"
    "show     prints the fields of a file; CONFIG.SL2, USER.SL2 and ALIAS.SL2\n"
    "         are known by name, other files by size (6858 bytes is a\n"
    "         configuration), unless --as says what the file is.\n"
    "timeword prints the time word of USER.SL2 record REC, or of CONFIG.SL2\n"
    "         when REC is left out; exit 1 if the file has none there.\n"
    "\n"
    "Every byte that no option sets comes from a pattern chosen by the seed.\n"
    "Numbers are decimal or 0x hexadecimal.\n";

int Usage(const std::string& problem) {
    std::fprintf(stderr, "bbsfile: %s\n\n%s", problem.c_str(), kUsage);
    return 2;
}

int Fail(const std::string& problem) {
    std::fprintf(stderr, "bbsfile: %s\n", problem.c_str());
    return 1;
}

// A whole-string number in [low, high]; decimal or 0x hex, optional sign.
bool ParseNumber(const std::string& text, long long low, long long high, long long* value) {
    if (text.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (text[i] == '-' || text[i] == '+') {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size()) return false;
    unsigned long long magnitude = 0;
    for (; i < text.size(); ++i) {
        int c = std::tolower(static_cast<unsigned char>(text[i]));
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return false;
        magnitude = magnitude * base + digit;
        if (magnitude > (1ull << 62)) return false;
    }
    long long result = negative ? -(long long)magnitude : (long long)magnitude;
    if (result < low || result > high) return false;
    *value = result;
    return true;
}

// Options as (name, value) pairs; "--name value" and "--name=value".
struct Option {
    std::string name;
    std::string value;
};

// Splits argv[first...] into positional words and options. Every option
// takes a value.
bool SplitArguments(int argc, char** argv, int first, std::vector<std::string>* words,
                    std::vector<Option>* options, std::string* problem) {
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            Option option;
            size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                option.name = arg.substr(2, equals - 2);
                option.value = arg.substr(equals + 1);
            } else {
                option.name = arg.substr(2);
                if (i + 1 >= argc) {
                    *problem = "--" + option.name + " needs a value";
                    return false;
                }
                option.value = argv[++i];
            }
            options->push_back(option);
        } else {
            words->push_back(arg);
        }
    }
    return true;
}

struct NumberOption {
    const char* name;
    long long low;
    long long high;
    long long* value;
    bool given = false;
};

// Reads the numeric options in `table`; anything else must be in `others`.
bool TakeOptions(const std::vector<Option>& options, std::vector<NumberOption>& table,
                 const std::vector<std::string>& others, std::string* problem) {
    for (const Option& option : options) {
        bool known = false;
        for (NumberOption& entry : table) {
            if (option.name != entry.name) continue;
            known = true;
            if (!ParseNumber(option.value, entry.low, entry.high, entry.value)) {
                *problem = "--" + option.name + " wants a number from " +
                           std::to_string(entry.low) + " to " + std::to_string(entry.high) +
                           ", not \"" + option.value + "\"";
                return false;
            }
            entry.given = true;
        }
        for (const std::string& other : others) known = known || option.name == other;
        if (!known) {
            *problem = "unknown option --" + option.name;
            return false;
        }
    }
    return true;
}

std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out;
}

std::string BaseNameUpper(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

enum class Kind { Config, Users, Alias, Unknown };

Kind KindOf(const std::string& path, size_t size) {
    std::string name = BaseNameUpper(path);
    if (name == "CONFIG.SL2") return Kind::Config;
    if (name == "USER.SL2") return Kind::Users;
    if (name == "ALIAS.SL2") return Kind::Alias;
    return size == kConfigSize ? Kind::Config : Kind::Unknown;
}

int Write(const std::string& path, const Image& image) {
    std::string error;
    if (!WriteImage(path, image, &error)) return Fail(error);
    return 0;
}

// ------------------------------------------------------------- commands

int CommandConfig(const std::string& path, const std::vector<Option>& options) {
    long long node = 1, version = 200, dataPathLength = -1, userRecord = 1, timeWord = 0,
              delayMethod = 1, event = 0, size = kConfigSize, seed = 1;
    std::vector<NumberOption> table = {
        {"node", INT16_MIN, INT16_MAX, &node},
        {"version", INT16_MIN, INT16_MAX, &version},
        {"data-path-length", 0, 255, &dataPathLength},
        {"user-record", INT32_MIN, INT32_MAX, &userRecord},
        {"time-word", 0, UINT16_MAX, &timeWord},
        {"delay-method", 0, UINT8_MAX, &delayMethod},
        {"event", 0, UINT8_MAX, &event},
        {"size", 0, (long long)kMaxImageSize, &size},
        {"seed", 0, UINT32_MAX, &seed},
    };
    std::string problem;
    if (!TakeOptions(options, table, {"data-path"}, &problem)) return Usage(problem);

    ConfigFields fields;
    for (const Option& option : options) {
        if (option.name != "data-path") continue;
        if (option.value.size() > kConfigDataPathCapacity)
            return Usage("--data-path holds at most 45 characters, \"" + option.value +
                         "\" has " + std::to_string(option.value.size()));
        fields.dataPath = option.value;
    }
    fields.node = int16_t(node);
    fields.version = int16_t(version);
    fields.dataPathLength = int(dataPathLength);
    fields.userRecord = int32_t(userRecord);
    fields.timeWord = uint16_t(timeWord);
    fields.delayMethod = uint8_t(delayMethod);
    fields.eventPending = uint8_t(event);
    fields.size = size_t(size);
    fields.seed = uint32_t(seed);
    return Write(path, MakeConfig(fields));
}

int CommandRecordFile(Kind kind, const std::string& path, const std::vector<Option>& options) {
    long long records = 4, recordSize = 256, dataOffset = 12, seed = kind == Kind::Alias ? 2 : 1,
              truncate = 0;
    std::vector<NumberOption> table = {
        {"records", 0, INT32_MAX, &records},
        {"record-size", 0, UINT16_MAX, &recordSize},
        {"data-offset", INT32_MIN, INT32_MAX, &dataOffset},
        {"seed", 0, UINT32_MAX, &seed},
        {"truncate", 0, (long long)kMaxImageSize, &truncate},
    };
    std::vector<std::string> others;
    if (kind == Kind::Users) others.push_back("time-word");
    std::string problem;
    if (!TakeOptions(options, table, others, &problem)) return Usage(problem);

    RecordFileFields fields;
    fields.records = int32_t(records);
    fields.recordSize = uint16_t(recordSize);
    fields.dataOffset = int32_t(dataOffset);
    fields.seed = uint32_t(seed);
    if (table[4].given) fields.totalSize = size_t(truncate);

    for (const Option& option : options) {
        if (option.name != "time-word") continue;
        size_t equals = option.value.find('=');
        long long record = 0, minutes = 0;
        if (equals == std::string::npos ||
            !ParseNumber(option.value.substr(0, equals), INT32_MIN, INT32_MAX, &record) ||
            !ParseNumber(option.value.substr(equals + 1), 0, UINT16_MAX, &minutes))
            return Usage("--time-word wants REC=W (W from 0 to 65535), not \"" + option.value +
                         "\"");
        if (fields.recordSize < kUserTimeWordOffset + 2)
            return Usage("a record of " + std::to_string(fields.recordSize) +
                         " bytes has no time word (offset 218 needs 220 bytes)");
        fields.timeWords.emplace_back(int32_t(record), uint16_t(minutes));
    }

    uint64_t size = RecordFileSize(fields);
    if (size > kMaxImageSize)
        return Usage("the file would be " + std::to_string(size) + " bytes, more than " +
                     std::to_string(kMaxImageSize) + "; use --truncate to cut it");
    Image image = MakeRecordFile(fields);
    // A time word that did not make it into the file is worth a warning:
    // the caller asked for it.
    for (const auto& entry : fields.timeWords) {
        if (!ReadTimeWord(image, entry.first))
            std::fprintf(stderr, "bbsfile: warning: record %" PRId32
                                 "'s time word lies outside the file; not written\n",
                         entry.first);
    }
    return Write(path, image);
}

void ShowConfig(const Image& image) {
    ParsedConfig parsed = ParseConfig(image);
    const ConfigFields& f = parsed.fields;
    const char* missing = "(past end of file)";
    if (image.size() == kConfigSize)
        std::printf("size: %zu\n", image.size());
    else
        std::printf("size: %zu (a configuration is %zu)\n", image.size(), kConfigSize);
    if (parsed.hasNode) std::printf("node: %d\n", f.node); else std::printf("node: %s\n", missing);
    if (parsed.hasVersion)
        std::printf("version: %d%s\n", f.version,
                    f.version < kMinimumConfigVersion ? " (below 200)" : "");
    else
        std::printf("version: %s\n", missing);
    if (parsed.dataPathLengthByte < 0) {
        std::printf("data path: %s\n", missing);
    } else {
        std::printf("data path: \"%s\"", Printable(f.dataPath).c_str());
        if (parsed.dataPathLengthByte > int(kConfigDataPathCapacity))
            std::printf(" (length byte %d, over 45)", parsed.dataPathLengthByte);
        if (!parsed.hasDataPath) std::printf(" (cut short by end of file)");
        std::printf("\n");
    }
    if (parsed.hasUserRecord) std::printf("user record: %" PRId32 "\n", f.userRecord);
    else std::printf("user record: %s\n", missing);
    if (parsed.hasTimeWord) std::printf("time word: %u\n", unsigned(f.timeWord));
    else std::printf("time word: %s\n", missing);
    if (parsed.hasDelayMethod) std::printf("delay method: %u\n", unsigned(f.delayMethod));
    else std::printf("delay method: %s\n", missing);
    if (parsed.hasEventPending) std::printf("event pending: %u\n", unsigned(f.eventPending));
    else std::printf("event pending: %s\n", missing);
}

void ShowRecordFile(const Image& image, bool timeWords) {
    std::printf("size: %zu\n", image.size());
    auto geometry = ReadGeometry(image);
    if (!geometry) {
        std::printf("header: short (%zu bytes, 12 needed)\n", image.size());
        return;
    }
    std::printf("record size: %u\n", unsigned(geometry->recordSize));
    std::printf("data offset: %" PRId32 "\n", geometry->dataOffset);
    RecordCount count = CountRecords(image, *geometry);
    std::printf("records: %" PRIu64, count.whole);
    if (count.partialBytes) std::printf(" (and %" PRIu64 " bytes of one more)", count.partialBytes);
    std::printf("\n");
    if (!timeWords) return;
    if (geometry->recordSize < kUserTimeWordOffset + 2) {
        std::printf("time words: none (records shorter than 220 bytes)\n");
        return;
    }
    for (uint64_t n = 1; n <= count.whole && n <= uint64_t(INT32_MAX); ++n) {
        auto word = ReadTimeWord(image, int32_t(n));
        if (word) std::printf("record %" PRIu64 " time word: %u\n", n, unsigned(*word));
    }
}

bool ParseKind(const std::string& text, Kind* kind) {
    if (text == "config") *kind = Kind::Config;
    else if (text == "users" || text == "user") *kind = Kind::Users;
    else if (text == "alias") *kind = Kind::Alias;
    else return false;
    return true;
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Config: return "CONFIG.SL2";
        case Kind::Users: return "USER.SL2";
        case Kind::Alias: return "ALIAS.SL2";
        default: return "record file";
    }
}

int CommandShow(const std::string& path, const std::vector<Option>& options) {
    Kind forced = Kind::Unknown;
    for (const Option& option : options) {
        if (option.name != "as") return Usage("unknown option --" + option.name);
        if (!ParseKind(option.value, &forced))
            return Usage("--as wants config, users or alias, not \"" + option.value + "\"");
    }
    Image image;
    std::string error;
    if (!ReadImage(path, &image, &error)) return Fail(error);
    Kind kind = forced != Kind::Unknown ? forced : KindOf(path, image.size());
    std::printf("file: %s (%s)\n", path.c_str(), KindName(kind));
    if (kind == Kind::Config)
        ShowConfig(image);
    else
        ShowRecordFile(image, kind != Kind::Alias);
    return 0;
}

int CommandTimeWord(const std::vector<std::string>& words, const std::vector<Option>& options) {
    if (!options.empty()) return Usage("timeword takes no options");
    if (words.size() > 2) return Usage("timeword takes PATH and at most one record number");
    long long record = 0;
    if (words.size() == 2 && !ParseNumber(words[1], INT32_MIN, INT32_MAX, &record))
        return Usage("\"" + words[1] + "\" is not a record number");
    const std::string& path = words[0];
    Image image;
    std::string error;
    if (!ReadImage(path, &image, &error)) return Fail(error);

    if (words.size() == 1) {
        if (KindOf(path, image.size()) != Kind::Config)
            return Usage(path + " is not a configuration; give a record number");
        auto word = GetU16(image, kConfigTimeWordOffset);
        if (!word) return Fail(path + " ends before the time word");
        std::printf("%u\n", unsigned(*word));
        return 0;
    }
    auto word = ReadTimeWord(image, int32_t(record));
    if (!word) return Fail(path + " has no time word for record " + std::to_string(record));
    std::printf("%u\n", unsigned(*word));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command given");
    std::string command = argv[1];
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::vector<std::string> words;
    std::vector<Option> options;
    std::string problem;
    if (!SplitArguments(argc, argv, 2, &words, &options, &problem)) return Usage(problem);

    bool known = command == "config" || command == "users" || command == "alias" ||
                 command == "show" || command == "timeword";
    if (!known) return Usage("unknown command \"" + command + "\"");
    if (words.empty()) return Usage(command + " needs a PATH");
    if (command == "timeword") return CommandTimeWord(words, options);
    if (words.size() > 1) return Usage("unexpected argument \"" + words[1] + "\"");

    const std::string& path = words[0];
    if (command == "config") return CommandConfig(path, options);
    if (command == "users") return CommandRecordFile(Kind::Users, path, options);
    if (command == "alias") return CommandRecordFile(Kind::Alias, path, options);
    return CommandShow(path, options);
}
