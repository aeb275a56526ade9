// Sample BBS files: builders, readers and the before/after comparison.
#include "bbs_sample.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace bbssample {

// ---------------------------------------------------------------- pattern

uint8_t PatternByte(uint32_t seed, size_t position) {
    // A 64-bit mix of (seed, position): every byte depends on both, and
    // neighbouring positions look unrelated.
    uint64_t x = (uint64_t(seed) << 32) ^ uint64_t(position);
    // Without this addition, seed 0 at position 0 would stay 0 through all the later steps. The
    // arithmetic is unsigned and wraps by definition, so the same two inputs give the same byte on
    // any host.
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    // Only the low byte is returned, so this last fold brings high bits down into it.
    x ^= x >> 31;
    return uint8_t(x);
}

// Runs before a builder writes its fields. The index is the absolute position, so byte i is the
// same whatever the image's size.
static void FillPattern(Image& image, uint32_t seed) {
    for (size_t i = 0; i < image.size(); ++i) image[i] = PatternByte(seed, i);
}

// Subtracts instead of testing position + width, which could wrap. With 12 bytes, position 11 and
// width 2, the first test passes but only 1 byte is left, so the answer is false.
static bool Fits(const Image& image, size_t position, size_t width) {
    return position <= image.size() && width <= image.size() - position;
}

// Writes both bytes or neither, unlike PutClipped, which keeps the half that fits.
void PutU16(Image& image, size_t position, uint16_t value) {
    if (!Fits(image, position, 2)) return;
    image[position] = uint8_t(value);
    image[position + 1] = uint8_t(value >> 8);
}

void PutU32(Image& image, size_t position, uint32_t value) {
    if (!Fits(image, position, 4)) return;
    // Low byte first: 01020304h is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) image[position + i] = uint8_t(value >> (8 * i));
}

std::optional<uint16_t> GetU16(const Image& image, size_t position) {
    if (!Fits(image, position, 2)) return std::nullopt;
    return uint16_t(image[position] | (image[position + 1] << 8));
}

std::optional<uint32_t> GetU32(const Image& image, size_t position) {
    if (!Fits(image, position, 4)) return std::nullopt;
    uint32_t value = 0;
    // Goes from the highest byte down, so each shift makes room for the next lower one.
    for (int i = 3; i >= 0; --i) value = (value << 8) | image[position + i];
    return value;
}

// The builders write through these, byte by byte, so that an image cut
// short is exactly the first bytes of the full one.
static void PutByte(Image& image, size_t position, uint8_t value) {
    if (position < image.size()) image[position] = value;
}

static void PutClipped(Image& image, size_t position, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        // Without this test a position near the top of size_t would run on from 0 and overwrite
        // the start of the image.
        if (position + i < position) return;  // wrapped
        PutByte(image, position + i, uint8_t(value >> (8 * i)));
    }
}

// ------------------------------------------------------------- CONFIG.SL2

Image MakeConfig(const ConfigFields& fields) {
    // An empty image is also what size 0 gives, so a caller that must tell the two apart has to
    // look at fields.size.
    if (fields.size > kMaxImageSize) return Image();
    Image image(fields.size);
    FillPattern(image, fields.seed);
    // After the filler, which would otherwise wipe the fields out.
    PutConfigFields(image, fields);
    return image;
}

// Works on an image of any length and does not look at fields.size. A path shorter than the one
// already there leaves the old tail behind the new characters.
void PutConfigFields(Image& image, const ConfigFields& fields) {
    PutClipped(image, kConfigNodeNumber, uint16_t(fields.node), 2);
    PutClipped(image, kConfigVersion, uint16_t(fields.version), 2);

    // DataPath: the length byte, the characters; the rest of the 46-byte
    // field keeps the pattern (the BBS ignores bytes past the length).
    size_t length = fields.dataPath.size();
    // The length byte below follows this cut length, so a 60-character path is stored as 45
    // characters with length byte 45.
    if (length > kDataPathCapacity) length = kDataPathCapacity;
    // A given length changes only the byte in front of the text, not how many characters are
    // copied. It is kept modulo 256.
    uint8_t lengthByte = fields.dataPathLength >= 0 ? uint8_t(fields.dataPathLength)
                                                    : uint8_t(length);
    PutByte(image, kConfigDataPath, lengthByte);
    for (size_t i = 0; i < length; ++i)
        PutByte(image, kConfigDataPath + 1 + i, uint8_t(fields.dataPath[i]));

    PutClipped(image, kConfigUserRecord, uint32_t(fields.userRecord), 4);
    PutClipped(image, kConfigTimeWord, fields.timeWord, 2);
    PutByte(image, kConfigDelayMethod, fields.delayMethod);
    PutByte(image, kConfigEventPending, fields.eventPending);
}

// Each field is tested against the image's end separately, so a cut image still gives back the
// fields that lie before the cut.
ParsedConfig ParseConfig(const Image& image) {
    ParsedConfig parsed;
    ConfigFields& f = parsed.fields;
    f.seed = 0;
    f.size = image.size();

    if (auto v = GetU16(image, kConfigNodeNumber)) {
        f.node = int16_t(*v);
        parsed.hasNode = true;
    }
    if (auto v = GetU16(image, kConfigVersion)) {
        f.version = int16_t(*v);
        parsed.hasVersion = true;
    }
    if (kConfigDataPath < image.size()) {
        uint8_t lengthByte = image[kConfigDataPath];
        parsed.dataPathLengthByte = lengthByte;
        size_t length = lengthByte;
        if (length > kDataPathCapacity) length = kDataPathCapacity;
        // The enclosing test puts the length byte inside the image, so this cannot wrap; it is 0
        // when the image ends right after that byte.
        size_t available = image.size() - (kConfigDataPath + 1);
        // In a 160-byte image with the length byte at 155 and a count of 7, 4 characters are
        // available, so 4 are taken and hasDataPath stays false.
        size_t take = length < available ? length : available;
        f.dataPath.assign(reinterpret_cast<const char*>(&image[kConfigDataPath + 1]),
                          take);
        // Kept as an explicit length, so that handing these fields to PutConfigFields stores the
        // same length byte again, even one that overstates the text.
        f.dataPathLength = lengthByte;
        // Compared with the capped length: a length byte of 200 counts as complete once all 45
        // characters are there.
        parsed.hasDataPath = take == length;
    }
    if (auto v = GetU32(image, kConfigUserRecord)) {
        f.userRecord = int32_t(*v);
        parsed.hasUserRecord = true;
    }
    if (auto v = GetU16(image, kConfigTimeWord)) {
        f.timeWord = *v;
        parsed.hasTimeWord = true;
    }
    if (kConfigDelayMethod < image.size()) {
        f.delayMethod = image[kConfigDelayMethod];
        parsed.hasDelayMethod = true;
    }
    if (kConfigEventPending < image.size()) {
        f.eventPending = image[kConfigEventPending];
        parsed.hasEventPending = true;
    }
    return parsed;
}

// --------------------------------------------------- USER.SL2, ALIAS.SL2

uint64_t RecordFileSize(const RecordFileFields& fields) {
    // A given size wins even when it is 0, and the geometry is then not consulted.
    if (fields.totalSize) return *fields.totalSize;
    int64_t records = fields.records > 0 ? fields.records : 0;
    // Worked in 64 bits, since a record count times a record size can pass 32 bits. The defaults
    // give 12 + 4 * 256 = 1036.
    int64_t end = int64_t(fields.dataOffset) + records * int64_t(fields.recordSize);
    // A negative or very small data offset ends up here, so that the header still has room.
    if (end < int64_t(kRecordHeaderSize)) end = int64_t(kRecordHeaderSize);
    return uint64_t(end);
}

// Lays the image down in layers, each over the one before: filler, whole records, time words,
// header geometry. Changing the order changes which layer wins where they overlap.
Image MakeRecordFile(const RecordFileFields& fields) {
    uint64_t size = RecordFileSize(fields);
    if (size > kMaxImageSize) return Image();
    Image image(static_cast<size_t>(size));
    FillPattern(image, fields.seed);

    RecordGeometry geometry{fields.recordSize, fields.dataOffset};
    for (const auto& [record, bytes] : fields.recordImages) {
        uint64_t position = RecordPosition(geometry, record);
        // Stops at the image's end, so a record that lies wholly past it adds nothing. The loop
        // goes by the length of bytes, not by recordSize, so a longer entry runs on into the next
        // record.
        for (size_t i = 0; i < bytes.size() && position + i < image.size(); ++i)
            image[size_t(position + i)] = bytes[i];
    }
    for (const auto& [record, minutes] : fields.timeWords) {
        // In a shorter record the word would land in the record after it.
        if (fields.recordSize < kUserTimeWord + 2) continue;
        // Widened before the addition, so a position near the top of 32 bits stays large instead
        // of wrapping to the start of the image.
        uint64_t position = uint64_t(RecordPosition(geometry, record)) + kUserTimeWord;
        if (position < image.size()) PutClipped(image, size_t(position), minutes, 2);
    }

    // The geometry goes in last so that it holds whatever overlaps it.
    PutClipped(image, kHeaderRecordSizeField, fields.recordSize, 2);
    PutClipped(image, kHeaderDataOffsetField, uint32_t(fields.dataOffset), 4);
    return image;
}

// The length is tested before either field is written, so a refused image is left unchanged.
bool PutGeometry(Image& image, const RecordGeometry& geometry) {
    if (image.size() < kRecordHeaderSize) return false;
    PutU16(image, kHeaderRecordSizeField, geometry.recordSize);
    PutU32(image, kHeaderDataOffsetField, uint32_t(geometry.dataOffset));
    return true;
}

std::optional<RecordGeometry> ReadGeometry(const Image& image) {
    if (image.size() < kRecordHeaderSize) return std::nullopt;
    RecordGeometry geometry;
    // The size test above covers both fields, so both reads are certain to hold a value.
    geometry.recordSize = *GetU16(image, kHeaderRecordSizeField);
    geometry.dataOffset = int32_t(*GetU32(image, kHeaderDataOffsetField));
    return geometry;
}

uint32_t RecordPosition(const RecordGeometry& geometry, int32_t record) {
    // The subtraction is done in 64 bits because INT32_MIN - 1 would overflow an int32_t. Record 0
    // becomes index FFFFFFFFh.
    uint32_t index = uint32_t(int64_t(record) - 1);
    // With offset 12 and size 100, record 3 gives 12 + 2 * 100 = 212, and record 0 gives 12 - 100,
    // which wraps to FFFFFFA8h.
    return uint32_t(geometry.dataOffset) + index * uint32_t(geometry.recordSize);
}

RecordCount CountRecords(const Image& image, const RecordGeometry& geometry) {
    RecordCount count;
    // A record size of 0 would divide by zero below, and a negative offset would turn into a huge
    // unsigned one.
    if (geometry.recordSize == 0 || geometry.dataOffset < 0) return count;
    uint64_t offset = uint64_t(geometry.dataOffset);
    if (offset >= image.size()) return count;
    uint64_t body = image.size() - offset;
    // 487 bytes with offset 12 and size 256 leave a body of 475: 1 whole record and 219 bytes of a
    // second.
    count.whole = body / geometry.recordSize;
    count.partialBytes = body % geometry.recordSize;
    return count;
}

// ReadTimeWord, SetTimeWord and CompareUserTimeWord all find the word through here, so they agree
// on which records have one.
std::optional<size_t> TimeWordPosition(const Image& image, int32_t record) {
    auto geometry = ReadGeometry(image);
    if (!geometry || geometry->recordSize < kUserTimeWord + 2) return std::nullopt;
    uint64_t position = uint64_t(RecordPosition(*geometry, record)) + kUserTimeWord;
    // The first test keeps the subtraction from wrapping; the second wants both bytes of the word
    // inside.
    if (position > image.size() || image.size() - position < 2) return std::nullopt;
    return size_t(position);
}

std::optional<uint16_t> ReadTimeWord(const Image& image, int32_t record) {
    auto position = TimeWordPosition(image, record);
    if (!position) return std::nullopt;
    return GetU16(image, *position);
}

bool SetTimeWord(Image& image, int32_t record, uint16_t minutes) {
    auto position = TimeWordPosition(image, record);
    if (!position) return false;
    PutU16(image, *position, minutes);
    return true;
}

// ------------------------------------------------------------ the sample node

ConfigFields SampleConfig() {
    ConfigFields fields;
    fields.node = 3;
    // This user has 22 minutes in SampleUsers while CONFIG.SL2 says 100, so a value read from the
    // wrong file shows.
    fields.userRecord = 2;
    fields.dataPath = "C:\\BBS\\DATA\\";
    fields.timeWord = 100;
    return fields;
}

RecordFileFields SampleUsers() {
    RecordFileFields fields;
    fields.records = 4;
    // A different value in each record, so reading or writing the wrong one shows.
    fields.timeWords = {{1, 11}, {2, 22}, {3, 33}, {4, 44}};
    return fields;
}

RecordFileFields SampleAliases() {
    RecordFileFields fields;
    fields.records = 4;
    // The user file keeps the default seed 1, so the filler of the two files differs.
    fields.seed = 7;
    return fields;
}

// ------------------------------------------------------------ comparing

static std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

// The checks build on each other: equal sizes let one index serve both images, and the word must
// be inside before it can be skipped and read.
WordChange CompareWord(const Image& before, const Image& after, size_t position) {
    WordChange change;
    if (before.size() != after.size()) {
        change.firstOtherDifference = before.size() < after.size() ? before.size() : after.size();
        change.why = "size changed from " + std::to_string(before.size()) + " to " +
                     std::to_string(after.size()) + " bytes";
        return change;
    }
    if (!Fits(before, position, 2)) {
        change.firstOtherDifference = position;
        change.why = "the word at " + std::to_string(position) + " is not inside the " +
                     std::to_string(before.size()) + "-byte file";
        return change;
    }
    for (size_t i = 0; i < before.size(); ++i) {
        if (i == position || i == position + 1) continue;
        if (before[i] != after[i]) {
            change.firstOtherDifference = i;
            change.why = "byte " + std::to_string(i) + " changed from " + Hex(before[i]) +
                         "h to " + Hex(after[i]) + "h";
            return change;
        }
    }
    change.onlyThatWord = true;
    change.before = *GetU16(before, position);
    change.after = *GetU16(after, position);
    change.wordChanged = change.before != change.after;
    // Cut to 16 bits so that a wrap counts as an addition: from 65530 to 24 is -65506, which
    // becomes 30.
    change.added = uint16_t(change.after - change.before);
    return change;
}

WordChange CompareUserTimeWord(const Image& before, const Image& after, int32_t record) {
    // Located in the image from before the run, so a changed header cannot move the word that is
    // allowed to differ.
    auto position = TimeWordPosition(before, record);
    if (!position) {
        WordChange change;
        change.why = "record " + std::to_string(record) + " has no time word in this file";
        return change;
    }
    WordChange change = CompareWord(before, after, *position);
    // Only the sentence about a differing byte starts like this; for the other two the offset is
    // not that of a changed byte. The wording in CompareWord and this test must stay in step.
    if (!change.onlyThatWord && change.why.rfind("byte ", 0) == 0) {
        auto geometry = ReadGeometry(before);
        size_t at = change.firstOtherDifference;
        // Tested first, so a header byte is called that even when the data offset puts a record
        // over it.
        if (at < kRecordHeaderSize) {
            change.why += " (in the header)";
        } else if (geometry && geometry->recordSize && geometry->dataOffset >= 0 &&
                   at >= size_t(geometry->dataOffset)) {
            // Byte 742 with offset 12 and size 256: 730 / 256 is index 2, so record 3, and the
            // remainder is offset 218.
            uint64_t index = (at - uint64_t(geometry->dataOffset)) / geometry->recordSize;
            uint64_t within = (at - uint64_t(geometry->dataOffset)) % geometry->recordSize;
            change.why += " (record " + std::to_string(index + 1) + ", offset " +
                          std::to_string(within) + ")";
        }
    }
    return change;
}

WordChange CompareConfigTimeWord(const Image& before, const Image& after) {
    return CompareWord(before, after, kConfigTimeWord);
}

// ---------------------------------------------------------------- files

static void SetError(std::string* error, const std::string& what, const std::string& path) {
    // Reads errno, so it must be called right after the call that failed, before another one can
    // change it.
    if (error) *error = what + " " + path + ": " + std::strerror(errno);
}

bool WriteImage(const std::string& path, const Image& image, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        SetError(error, "cannot create", path);
        return false;
    }
    // An empty image has nothing to write and its data() may be null, so fwrite is skipped.
    bool ok = image.empty() || std::fwrite(image.data(), 1, image.size(), file) == image.size();
    if (!ok) SetError(error, "cannot write", path);
    // Buffered bytes may reach the disk only now, so a write error can first show here. fclose
    // stands first in the condition so that it runs after a failed write too; ok then keeps the
    // earlier message.
    if (std::fclose(file) != 0 && ok) {
        SetError(error, "cannot write", path);
        ok = false;
    }
    return ok;
}

bool ReadImage(const std::string& path, Image* image, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        SetError(error, "cannot open", path);
        return false;
    }
    Image data;
    uint8_t buffer[65536];
    bool ok = true;
    for (;;) {
        size_t got = std::fread(buffer, 1, sizeof buffer, file);
        // Tested before the bytes are added, so data never exceeds the limit and the subtraction
        // cannot wrap.
        if (got > kMaxImageSize - data.size()) {
            if (error) *error = path + " is larger than " + std::to_string(kMaxImageSize) + " bytes";
            ok = false;
            break;
        }
        data.insert(data.end(), buffer, buffer + got);
        // A short read means the end of the file or an error, and ferror tells which. A file of
        // exactly 65536 bytes takes a second read, which gets 0.
        if (got < sizeof buffer) {
            if (std::ferror(file)) {
                SetError(error, "cannot read", path);
                ok = false;
            }
            break;
        }
    }
    std::fclose(file);
    // The caller's image is replaced only on success; after a failure it still holds what it held
    // before.
    if (ok) *image = std::move(data);
    return ok;
}

}  // namespace bbssample
