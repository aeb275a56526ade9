// The sample BBS files of every test and the demo: CONFIG.SL2, USER.SL2
// and ALIAS.SL2 images built from a few given fields, every other byte
// filled with a repeatable pattern, and readers that give the fields back.
// The fields lie where bbsdata/record_layout.h says; the end-to-end tests
// and the demo reach this library through the bbsfile command.
//
// This is a host tool (Linux, C++17). Nothing in the door links it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bbsdata/record_layout.h"

namespace bbssample {

using Image = std::vector<uint8_t>;

// The largest image this library builds or reads (64 MiB): a header with a
// huge data offset is refused rather than filling the disk.
constexpr size_t kMaxImageSize = size_t(64) << 20;

// ---------------------------------------------------------------- pattern

// The filler byte at byte position `position` of an image made with
// `seed`. It depends only on the two, so a padded or truncated image keeps
// the bytes it shares with the full one, and a test can tell which bytes a
// program carried through untouched.
uint8_t PatternByte(uint32_t seed, size_t position);

// Little-endian helpers; they do nothing (or return nullopt) when the
// field does not lie wholly inside the image.
void PutU16(Image& image, size_t position, uint16_t value);
void PutU32(Image& image, size_t position, uint32_t value);
std::optional<uint16_t> GetU16(const Image& image, size_t position);
std::optional<uint32_t> GetU32(const Image& image, size_t position);

// ------------------------------------------------------------- CONFIG.SL2

struct ConfigFields {
    int16_t node = 1;
    int16_t version = kMinimumConfigVersion;
    // The BBS data directory exactly as stored; the door appends
    // "USER.SL2" to it directly, so a usable value ends with a backslash.
    // At most 45 characters are stored.
    std::string dataPath;
    // The length byte to store in front of DataPath; -1 stores the real
    // length. Lets a test write a length byte that overstates the text.
    int dataPathLength = -1;
    int32_t userRecord = 1;
    uint16_t timeWord = 0;
    uint8_t delayMethod = 1;
    uint8_t eventPending = 0;
    uint32_t seed = 1;
    // The file size. kConfigRecordSize is right; a smaller size gives the
    // first bytes of the full record (a field may be cut in half), a larger
    // one pads it with pattern.
    size_t size = kConfigRecordSize;
};

// Builds a CONFIG.SL2 image. Returns an empty image if `size` is above
// kMaxImageSize.
Image MakeConfig(const ConfigFields& fields);
// Writes the fields (not the size or the seed) over an image, as
// MakeConfig places them; the bytes of a field past the end are dropped.
void PutConfigFields(Image& image, const ConfigFields& fields);

// What could be read back from a CONFIG.SL2 image. A field that does not
// lie wholly inside the image keeps its default and its flag is false.
// The seed cannot be read back and is left 0.
struct ParsedConfig {
    ConfigFields fields;
    bool hasNode = false;
    bool hasVersion = false;
    bool hasDataPath = false;   // the length byte and every character it counts
    bool hasUserRecord = false;
    bool hasTimeWord = false;
    bool hasDelayMethod = false;
    bool hasEventPending = false;
    // The length byte as stored (0-255), or -1 if the image ends before
    // it. DataPath itself holds at most 45 characters, whatever it says.
    int dataPathLengthByte = -1;
};
ParsedConfig ParseConfig(const Image& image);

// --------------------------------------------------- USER.SL2, ALIAS.SL2

struct RecordFileFields {
    uint16_t recordSize = kUserRecordSize;
    int32_t dataOffset = kRecordHeaderSize;
    int32_t records = 4;
    uint32_t seed = 1;
    // (record number, its bytes): records laid in whole before the time
    // words, each recordSize bytes long; bytes past the end are dropped.
    std::vector<std::pair<int32_t, Image>> recordImages;
    // (record number, minutes): USER.SL2 time words to set. Records too
    // short to hold the word (under kUserTimeWord + 2) are skipped, and so are the
    // bytes of a word that fall past the end of the image. Later entries
    // win.
    std::vector<std::pair<int32_t, uint16_t>> timeWords;
    // The file size; unset means dataOffset + records * recordSize (or
    // the 12-byte header if that is larger). Set it below that to cut the
    // file short, above to pad with pattern.
    std::optional<size_t> totalSize;
};

// The size MakeRecordFile would give, computed without overflow.
uint64_t RecordFileSize(const RecordFileFields& fields);

// Builds a headered record file: pattern everywhere, the header geometry
// (bytes 0-1 and 8-11 stay pattern), then the time words. The header
// fields are written last, so they hold even when a data offset below 12
// puts a record over the header. A file cut short by a small total size
// is the first bytes of the full one (a field may be cut in half).
// Returns an empty image if the size would be above kMaxImageSize.
Image MakeRecordFile(const RecordFileFields& fields);

// The geometry in an image's header; nullopt for an image under 12 bytes.
struct RecordGeometry {
    uint16_t recordSize = 0;
    int32_t dataOffset = 0;
};
std::optional<RecordGeometry> ReadGeometry(const Image& image);
// Writes a geometry into an image's header; false for an image under 12
// bytes.
bool PutGeometry(Image& image, const RecordGeometry& geometry);

// The byte position of record n, as the door computes it: DataOffset +
// (n - 1) * RecordSize kept to 32 bits.
uint32_t RecordPosition(const RecordGeometry& geometry, int32_t record);

// Whole records after DataOffset (0 when DataOffset lies past the end or
// the record size is 0), and the bytes of a last partial record.
struct RecordCount {
    uint64_t whole = 0;
    uint64_t partialBytes = 0;
};
RecordCount CountRecords(const Image& image, const RecordGeometry& geometry);

// The image position of USER.SL2 record n's time word, using the image's
// own header; nullopt if the header is short, the record is too short to
// hold the word, or the word is not wholly inside the image.
std::optional<size_t> TimeWordPosition(const Image& image, int32_t record);
std::optional<uint16_t> ReadTimeWord(const Image& image, int32_t record);
bool SetTimeWord(Image& image, int32_t record, uint16_t minutes);

// ------------------------------------------------------------ the sample node

// The node the C++ tests, the fuzzer's seeds and the bench start from:
// node 3, the caller on record 2, data in C:\BBS\DATA\, 100 minutes;
// USER.SL2 of four users with 11, 22, 33 and 44 minutes; ALIAS.SL2 of four
// records (seed 7).
ConfigFields SampleConfig();
RecordFileFields SampleUsers();
RecordFileFields SampleAliases();

// ------------------------------------------------------------ comparing

// The outcome of comparing an image before and after a program ran, when
// only one 16-bit word was allowed to change.
struct WordChange {
    bool onlyThatWord = false;  // nothing else differs (the word may be equal)
    bool wordChanged = false;
    uint16_t before = 0;
    uint16_t after = 0;
    uint16_t added = 0;         // (after - before) modulo 65536
    // When onlyThatWord is false: the first other differing byte (or the
    // shorter length, for images of different sizes) and a sentence.
    size_t firstOtherDifference = 0;
    std::string why;
};

// Only the word at `position` may differ between the two images.
WordChange CompareWord(const Image& before, const Image& after, size_t position);
// Only USER.SL2 record n's time word may differ (geometry from `before`).
WordChange CompareUserTimeWord(const Image& before, const Image& after, int32_t record);
// Only CONFIG.SL2's time word may differ.
WordChange CompareConfigTimeWord(const Image& before, const Image& after);

// ---------------------------------------------------------------- files

// Writes an image to a path (created or truncated). On failure returns
// false and puts a message in *error if it is given.
bool WriteImage(const std::string& path, const Image& image, std::string* error = nullptr);
// Reads a whole file, refusing one above kMaxImageSize.
bool ReadImage(const std::string& path, Image* image, std::string* error = nullptr);

}  // namespace bbssample
