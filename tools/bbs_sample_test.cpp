// Checks of the sample-file library that the door's tests stand on: if it
// puts a field in the wrong place or the comparison misses a change, every
// test built on it is wrong.
#include "bbs_sample.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>

using namespace bbssample;

namespace {

// The byte positions that MakeConfig writes for these fields.
std::set<size_t> ConfigFieldBytes(const ConfigFields& f) {
    // Covers the length byte and the characters in use but not the rest of the path field, which
    // must still be filler. It expects a path of at most 45 characters, since it does not cut a
    // longer one as the builder does.
    std::set<size_t> bytes;
    auto span = [&](size_t at, size_t width) {
        for (size_t i = 0; i < width; ++i) bytes.insert(at + i);
    };
    span(kConfigNodeNumber, 2);
    span(kConfigVersion, 2);
    span(kConfigDataPath, 1 + f.dataPath.size());
    span(kConfigUserRecord, 4);
    span(kConfigTimeWord, 2);
    span(kConfigDelayMethod, 1);
    span(kConfigEventPending, 1);
    return bytes;
}

// Checks the builder twice: through ParseConfig, and on the raw bytes, because a builder and a
// reader that shared one mistake would still agree with each other.
TEST(ConfigImage, FieldsRoundTripAndEverythingElseIsPattern) {
    struct Case {
        const char* name;
        ConfigFields fields;  // node, version, DataPath, its length byte, user record,
                              // time word, delay method, event, seed
    };
    // The values go in by position, so a new member in the middle of ConfigFields would shift
    // them. The size is left out and keeps its default. The 45 X's fill the path field to its end,
    // and 01020304h has four different bytes, so a swapped order shows.
    const Case cases[] = {
        {"defaults", ConfigFields{}},
        {"typical node", {3, 250, "C:\\SLBBS\\DATA\\", -1, 17, 45, 2, 0, 7}},
        {"extremes", {-1, INT16_MIN, std::string(45, 'X'), -1, INT32_MIN, 0xFFFF, 0xFF, 1, 0xFFFFFFFFu}},
        {"high bytes", {0x1234, 0x7FFF, "D:", -1, 0x01020304, 0xA55A, 0, 0x80, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = MakeConfig(c.fields);
        ASSERT_EQ(image.size(), kConfigRecordSize);

        ParsedConfig parsed = ParseConfig(image);
        EXPECT_TRUE(parsed.hasNode && parsed.hasVersion && parsed.hasDataPath &&
                    parsed.hasUserRecord && parsed.hasTimeWord && parsed.hasDelayMethod &&
                    parsed.hasEventPending);
        EXPECT_EQ(parsed.fields.node, c.fields.node);
        EXPECT_EQ(parsed.fields.version, c.fields.version);
        EXPECT_EQ(parsed.fields.dataPath, c.fields.dataPath);
        // All the cases pass -1 as the length, so the stored byte must be the real one.
        EXPECT_EQ(parsed.dataPathLengthByte, int(c.fields.dataPath.size()));
        EXPECT_EQ(parsed.fields.userRecord, c.fields.userRecord);
        EXPECT_EQ(parsed.fields.timeWord, c.fields.timeWord);
        EXPECT_EQ(parsed.fields.delayMethod, c.fields.delayMethod);
        EXPECT_EQ(parsed.fields.eventPending, c.fields.eventPending);

        // Little-endian, at the fixed offsets, read straight from the bytes.
        EXPECT_EQ(image[kConfigTimeWord], uint8_t(c.fields.timeWord));
        EXPECT_EQ(image[kConfigTimeWord + 1], uint8_t(c.fields.timeWord >> 8));
        // The top byte of the user record, taken through uint32_t so that a negative number is
        // shifted as plain bits.
        EXPECT_EQ(image[kConfigUserRecord + 3], uint8_t(uint32_t(c.fields.userRecord) >> 24));

        std::set<size_t> fieldBytes = ConfigFieldBytes(c.fields);
        // Counted and checked once, so a misplaced field gives one failure per case instead of one
        // for each byte.
        size_t mismatches = 0;
        for (size_t i = 0; i < image.size(); ++i)
            if (!fieldBytes.count(i) && image[i] != PatternByte(c.fields.seed, i)) ++mismatches;
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST(ConfigImage, SeedChangesThePatternNotTheFields) {
    ConfigFields a, b;
    b.seed = a.seed + 1;
    Image imageA = MakeConfig(a), imageB = MakeConfig(b);
    size_t differing = 0;
    // Each comparison adds 0 or 1. The field bytes are equal in both images, and a filler byte can
    // match by chance, so the limit below is nine tenths and not the whole record.
    for (size_t i = 0; i < kConfigRecordSize; ++i) differing += imageA[i] != imageB[i];
    // Nearly every filler byte differs; a pattern that ignored the seed or
    // was mostly zeros could not show that a byte was carried through.
    EXPECT_GT(differing, kConfigRecordSize * 9 / 10);
    EXPECT_EQ(ParseConfig(imageA).fields.node, ParseConfig(imageB).fields.node);
}

TEST(ConfigImage, WrongSizesCutOrPadTheSameRecord) {
    ConfigFields base;
    base.dataPath = "C:\\BBS\\";
    base.timeWord = 99;
    base.seed = 5;
    // The reference for all the sizes below: a cut image must equal its beginning, and a longer
    // one must contain it whole.
    const Image full = MakeConfig(base);

    struct Case {
        size_t size;
        bool hasNode, hasDataPath, hasTimeWord, hasEvent;
    };
    // The sizes fall on field edges. The node takes bytes 57 and 58, so 58 bytes cut it and 59
    // hold it. The time word takes 695 and 696, so 697 bytes hold it but not yet the event byte.
    const Case cases[] = {
        {0, false, false, false, false},
        {58, false, false, false, false},  // the node's high byte is missing
        {59, true, false, false, false},
        {160, true, false, false, false},  // the path is cut after 4 characters
        {697, true, true, true, false},
        {kConfigRecordSize - 1, true, true, true, true},
        {kConfigRecordSize + 1, true, true, true, true},
        {kConfigRecordSize + 5000, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ConfigFields f = base;
        f.size = c.size;
        Image image = MakeConfig(f);
        ASSERT_EQ(image.size(), c.size);
        for (size_t i = 0; i < c.size; ++i) {
            // Past the full record there is only filler, and it goes on by absolute position
            // instead of starting again.
            uint8_t expected = i < full.size() ? full[i] : PatternByte(base.seed, i);
            // ASSERT stops at the first wrong byte; a shifted image would otherwise report
            // thousands.
            ASSERT_EQ(image[i], expected) << "byte " << i;
        }
        ParsedConfig parsed = ParseConfig(image);
        EXPECT_EQ(parsed.fields.size, c.size);
        EXPECT_EQ(parsed.hasNode, c.hasNode);
        EXPECT_EQ(parsed.hasDataPath, c.hasDataPath);
        EXPECT_EQ(parsed.hasTimeWord, c.hasTimeWord);
        EXPECT_EQ(parsed.hasEventPending, c.hasEvent);
        // When the word is cut off, the parsed value is only the default and says nothing about
        // the image.
        if (c.hasTimeWord) {
            EXPECT_EQ(parsed.fields.timeWord, 99);
        }
    }
    ConfigFields huge = base;
    // One byte over the limit, the smallest size that must be refused.
    huge.size = kMaxImageSize + 1;
    EXPECT_TRUE(MakeConfig(huge).empty());
}

TEST(ConfigImage, OverstatedDataPathLengthByte) {
    ConfigFields f;
    f.dataPath = "C:\\X\\";
    // The text has only 5 characters, so the reader has to go on into the filler behind them: 5
    // given characters and 40 of pattern make up the 45.
    f.dataPathLength = 200;
    Image image = MakeConfig(f);
    EXPECT_EQ(image[kConfigDataPath], 200);
    ParsedConfig parsed = ParseConfig(image);
    EXPECT_EQ(parsed.dataPathLengthByte, 200);
    // Never more than the field's 45 characters, the first of them as given.
    ASSERT_EQ(parsed.fields.dataPath.size(), kDataPathCapacity);
    EXPECT_EQ(parsed.fields.dataPath.substr(0, 5), "C:\\X\\");
}

TEST(RecordFile, GeometryAndTimeWordsLandWhereTheDoorLooks) {
    struct Case {
        const char* name;
        uint16_t recordSize;
        int32_t dataOffset;
        int32_t records;
        std::vector<std::pair<int32_t, uint16_t>> words;
        size_t expectedSize;
    };
    // The expected sizes are written out as sums, separate from RecordFileSize. A record of 220
    // bytes is the shortest that holds a word at 218, and there the last record's word ends the
    // file.
    const Case cases[] = {
        {"defaults", 256, 12, 4, {{1, 10}, {4, 65535}}, 12 + 4 * 256},
        {"data after a gap", 300, 1000, 3, {{2, 77}}, 1000 + 3 * 300},
        {"word at the very end", 220, 12, 2, {{2, 5}}, 12 + 2 * 220},
        {"later entry wins", 256, 12, 2, {{1, 1}, {1, 2}}, 12 + 2 * 256},
        {"no records", 256, 12, 0, {}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordFileFields f;
        f.recordSize = c.recordSize;
        f.dataOffset = c.dataOffset;
        f.records = c.records;
        f.seed = 3;
        f.timeWords = c.words;
        Image image = MakeRecordFile(f);
        ASSERT_EQ(image.size(), c.expectedSize);
        EXPECT_EQ(RecordFileSize(f), c.expectedSize);

        auto geometry = ReadGeometry(image);
        ASSERT_TRUE(geometry);
        EXPECT_EQ(geometry->recordSize, c.recordSize);
        EXPECT_EQ(geometry->dataOffset, c.dataOffset);
        EXPECT_EQ(CountRecords(image, *geometry).whole, uint64_t(c.records));
        EXPECT_EQ(CountRecords(image, *geometry).partialBytes, 0u);
        // Bytes 0-1 and 8-11 of the header are the BBS's: left as pattern.
        for (size_t i : {0, 1, 8, 9, 10, 11}) EXPECT_EQ(image[i], PatternByte(3, i));

        // The inner loop keeps the last entry for the record, which is how the builder settles
        // duplicates: {1, 1} then {1, 2} leaves 2.
        for (const auto& [record, minutes] : c.words) {
            uint16_t expected = minutes;
            for (const auto& later : c.words)
                if (later.first == record) expected = later.second;
            // Worked out here without RecordPosition, so a mistake in that function shows up as a
            // disagreement. Record 2 with offset 1000 and size 300 has its word at 1000 + 300 +
            // 218 = 1518.
            size_t at = size_t(c.dataOffset) + size_t(record - 1) * c.recordSize + 218;
            EXPECT_EQ(image[at] | (image[at + 1] << 8), expected);
            EXPECT_EQ(ReadTimeWord(image, record), expected);
        }
    }
}

TEST(RecordFile, WholeRecordsGoUnderTheTimeWords) {
    RecordFileFields f;
    f.records = 3;
    f.seed = 4;
    // Record 2 takes bytes 268 to 523. Record 4 would start at 12 + 3 * 256 = 780, which is
    // exactly the image's length, so none of it may appear.
    f.recordImages = {{2, Image(256, 0x01)}, {4, Image(256, 0x02)}};  // record 4 lies past the end
    // Two different bytes, neither of them 01h, so it shows both that the word lies over the
    // record's bytes and which half comes first.
    f.timeWords = {{2, 0x0A0B}};
    const Image image = MakeRecordFile(f);
    ASSERT_EQ(image.size(), 12u + 3 * 256);
    for (size_t i = 0; i < image.size(); ++i) {
        // The layers are rebuilt in the builder's order, each test overriding the ones above it,
        // so these lines must not be reordered.
        uint8_t expected = PatternByte(4, i);
        if (i >= 268 && i < 524) expected = 0x01;
        if (i == 268 + 218) expected = 0x0B;
        if (i == 268 + 219) expected = 0x0A;
        if (i >= 2 && i < 8) expected = i == 3 ? 1 : i == 4 ? 12 : 0;  // 256 records from byte 12
        ASSERT_EQ(image[i], expected) << "byte " << i;
    }
}

TEST(Edits, ChangeOnlyTheirOwnBytes) {
    ConfigFields f;
    f.dataPath = "C:\\BBS\\";
    const Image config = MakeConfig(f);
    // Read back, changed in one field and written over a copy. This leaves the rest alone because
    // the parsed fields carry the same path and its length byte.
    ConfigFields changed = ParseConfig(config).fields;
    changed.timeWord = 0x1234;
    Image edited = config;
    PutConfigFields(edited, changed);
    WordChange change = CompareConfigTimeWord(config, edited);
    EXPECT_TRUE(change.onlyThatWord && change.wordChanged) << change.why;
    EXPECT_EQ(change.after, 0x1234);

    const Image users = MakeRecordFile(RecordFileFields{});
    Image moved = users;
    // A negative offset is stored and read back as it is; PutGeometry checks the image's length
    // and not the values.
    ASSERT_TRUE(PutGeometry(moved, RecordGeometry{300, -256}));
    EXPECT_EQ(ReadGeometry(moved)->recordSize, 300);
    EXPECT_EQ(ReadGeometry(moved)->dataOffset, -256);
    for (size_t i = 0; i < users.size(); ++i) {
        if (i >= 2 && i < 8) continue;  // the geometry
        ASSERT_EQ(moved[i], users[i]) << "byte " << i;
    }
    // One byte under the header size. Bytes 2 to 7 would fit, yet nothing may be written.
    Image shortFile(11, 0x55);
    EXPECT_FALSE(PutGeometry(shortFile, RecordGeometry{256, 12}));
    EXPECT_EQ(shortFile, Image(11, 0x55));
}

TEST(RecordFile, CutShortIsTheStartOfTheFullFile) {
    RecordFileFields f;
    f.seed = 9;
    f.timeWords = {{1, 0x1234}, {2, 0xBEEF}};
    // The full file is 1036 bytes. At 6 bytes the data offset field, bytes 4 to 7, is cut in half;
    // at 487 the last byte is EFh, the low half of record 2's word at 486.
    const Image full = MakeRecordFile(f);
    // Cut inside the header's data offset, inside record 2's time word,
    // and padded past the last record.
    for (size_t size : {size_t(0), size_t(6), size_t(12 + 256 + 219), full.size() + 300}) {
        SCOPED_TRACE(size);
        RecordFileFields cut = f;
        // Only the size changes. The records and words are still laid out as for the full file,
        // and what falls past the cut is dropped.
        cut.totalSize = size;
        Image image = MakeRecordFile(cut);
        ASSERT_EQ(image.size(), size);
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(image[i], i < full.size() ? full[i] : PatternByte(9, i)) << "byte " << i;
    }
}

TEST(RecordFile, PositionsFollowTheHeader) {
    RecordGeometry geometry{100, 12};
    EXPECT_EQ(RecordPosition(geometry, 1), 12u);
    EXPECT_EQ(RecordPosition(geometry, 3), 212u);
    // Record 0 wraps in 32 bits, as on the door, and so lies far outside.
    EXPECT_EQ(RecordPosition(geometry, 0), uint32_t(12 - 100));
    // With record size 0 all records share one position, the data offset.
    EXPECT_EQ(RecordPosition(RecordGeometry{0, 40}, 9), 40u);
}

TEST(RecordFile, OddFilesNeverReadOutside) {
    struct Case {
        const char* name;
        RecordFileFields fields;
        int32_t record;
    };
    // Makes only the geometry and the size. No time words are set, so a value read back could only
    // be filler.
    auto make = [](uint16_t size, int32_t offset, int32_t records, std::optional<size_t> total) {
        RecordFileFields f;
        f.recordSize = size;
        f.dataOffset = offset;
        f.records = records;
        f.totalSize = total;
        return f;
    };
    // Each case must have no readable time word. Where an offset is extreme the total size is
    // given, so that a small image can still carry it in its header. A record of 219 bytes is one
    // short of 218 + 2.
    const Case cases[] = {
        {"empty file", make(256, 12, 4, 0), 1},
        {"header cut short", make(256, 12, 4, 11), 1},
        {"last word cut", make(256, 12, 2, 12 + 256 + 219), 2},
        {"record past the end", make(256, 12, 2, std::nullopt), 3},
        {"record 0", make(256, 12, 2, std::nullopt), 0},
        {"negative record", make(256, 12, 2, std::nullopt), INT32_MIN},
        {"huge data offset", make(256, INT32_MAX, 2, 512), 1},
        {"negative data offset", make(256, -100000, 2, 512), 1},
        {"records too short for a word", make(219, 12, 4, std::nullopt), 1},
        {"record size 0", make(0, 12, 4, 600), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = MakeRecordFile(c.fields);
        ASSERT_EQ(uint64_t(image.size()), RecordFileSize(c.fields));
        EXPECT_FALSE(ReadTimeWord(image, c.record));
        // A refused write must leave the image byte for byte as it was, not with half a word in
        // it.
        Image copy = image;
        EXPECT_FALSE(SetTimeWord(copy, c.record, 1));
        EXPECT_EQ(copy, image);
        // The counts are not compared; the call only has to come through geometries such as record
        // size 0 or a negative offset. An image under 12 bytes has no geometry and is passed over.
        if (auto geometry = ReadGeometry(image)) CountRecords(image, *geometry);
    }
    // A record too short for the word: asking for one changes nothing.
    RecordFileFields shortRecords = make(219, 12, 4, std::nullopt);
    // Built before the time words are set, so the two images are equal only if both words were
    // skipped.
    const Image plain = MakeRecordFile(shortRecords);
    shortRecords.timeWords = {{1, 7}, {2, 7}};
    EXPECT_EQ(MakeRecordFile(shortRecords), plain);

    RecordFileFields huge;
    // INT32_MAX plus the default 4 * 256 gives 2147484671, which needs the 64-bit sum to come out
    // above the limit instead of negative.
    huge.dataOffset = INT32_MAX;
    EXPECT_GT(RecordFileSize(huge), kMaxImageSize);
    EXPECT_TRUE(MakeRecordFile(huge).empty());
}

TEST(RecordFile, DataOffsetInsideTheHeaderKeepsTheGeometry) {
    RecordFileFields f;
    f.dataOffset = 0;  // record 1 starts on the header itself
    f.records = 1;
    // Record 1 is bytes 0 to 255, so it covers the header, and the geometry must still read back
    // as given.
    Image image = MakeRecordFile(f);
    auto geometry = ReadGeometry(image);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->recordSize, 256);
    EXPECT_EQ(geometry->dataOffset, 0);
}

// The checker the door's tests use to prove that a grant changed one time
// word and nothing else. Each case edits a copy of a four-record file.
TEST(WordChange, OnlyTheAskedTimeWordMayChange) {
    RecordFileFields f;
    // Record 2 starts close to 65535 so that a grant can wrap: 65530 + 30 is stored as 24 and must
    // still count as 30 added.
    f.timeWords = {{1, 100}, {2, 65530}, {3, 300}};
    const Image before = MakeRecordFile(f);
    // A constant known at compile time, so the lambdas below can use it without capturing it. They
    // must capture nothing, because edit is a plain function pointer.
    const size_t record2 = 12 + 256;

    struct Case {
        const char* name;
        void (*edit)(Image&);
        bool only;
        bool changed;
        uint16_t added;
        const char* whyHas;
    };
    // Each edit below the first two touches something other than record 2's word, including the
    // bytes on both sides of it and the last byte of the file, so a scan that stopped early or
    // skipped too much would fail.
    const Case cases[] = {
        {"untouched", [](Image&) {}, true, false, 0, ""},
        {"grant of 30 wraps", [](Image& i) { SetTimeWord(i, 2, uint16_t(65530 + 30)); },
         true, true, 30, ""},
        {"other record's word", [](Image& i) { SetTimeWord(i, 3, 301); }, false, false, 0,
         "record 3, offset 218"},
        {"byte before the word", [](Image& i) { i[record2 + 217] ^= 1; }, false, false, 0,
         "record 2, offset 217"},
        {"byte after the word", [](Image& i) { i[record2 + 220] ^= 0x80; }, false, false, 0,
         "record 2, offset 220"},
        {"header record size", [](Image& i) { i[2] ^= 1; }, false, false, 0, "header"},
        {"header byte not interpreted", [](Image& i) { i[11] ^= 1; }, false, false, 0,
         "header"},
        {"last byte of the file", [](Image& i) { i.back() ^= 1; }, false, false, 0,
         "record 4, offset 255"},
        {"file grew", [](Image& i) { i.push_back(0); }, false, false, 0, "size changed"},
        {"file shrank", [](Image& i) { i.pop_back(); }, false, false, 0, "size changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image after = before;
        c.edit(after);
        WordChange change = CompareUserTimeWord(before, after, 2);
        EXPECT_EQ(change.onlyThatWord, c.only) << change.why;
        EXPECT_EQ(change.wordChanged, c.changed);
        EXPECT_EQ(change.added, c.added);
        // An empty whyHas is found in any text, so the two cases that should pass check nothing
        // here.
        EXPECT_NE(change.why.find(c.whyHas), std::string::npos) << change.why;
        // CompareWord fills in the word's old value only when nothing else differed.
        if (c.only) {
            EXPECT_EQ(change.before, 65530);
        }
    }
    // The images are equal, but record 5 would start at 1036, the end of the file. A missing word
    // must not pass for an unchanged one.
    EXPECT_FALSE(CompareUserTimeWord(before, before, 5).onlyThatWord);
}

TEST(WordChange, ConfigTimeWord) {
    ConfigFields f;
    f.timeWord = 20;
    const Image before = MakeConfig(f);
    // The word is bytes 695 and 696; the bytes on either side of it and the first byte of the file
    // must be reported.
    const struct {
        size_t at;
        bool only;
    } cases[] = {{694, false}, {695, true}, {696, true}, {697, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        Image after = before;
        // Flipping a bit changes the byte whatever the filler put there, which storing a fixed
        // value could not promise.
        after[c.at] ^= 0x01;
        EXPECT_EQ(CompareConfigTimeWord(before, after).onlyThatWord, c.only);
    }
    Image granted = before;
    PutU16(granted, kConfigTimeWord, 20 + 15);
    WordChange change = CompareConfigTimeWord(before, granted);
    EXPECT_TRUE(change.onlyThatWord && change.wordChanged);
    EXPECT_EQ(change.added, 15);
}

TEST(Files, WriteAndReadBack) {
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // X's.
    char directory[] = "/tmp/bbs_sample_testXXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string path = std::string(directory) + "/USER.SL2";
    const Image image = MakeRecordFile(RecordFileFields{});
    std::string error;
    ASSERT_TRUE(WriteImage(path, image, &error)) << error;
    Image back;
    ASSERT_TRUE(ReadImage(path, &back, &error)) << error;
    EXPECT_EQ(back, image);

    // Written over the longer file from above, so reading back nothing shows that the old contents
    // were cut off.
    ASSERT_TRUE(WriteImage(path, Image(), &error)) << error;
    ASSERT_TRUE(ReadImage(path, &back, &error)) << error;
    EXPECT_TRUE(back.empty());

    // The message must name the file, so that a failed run shows which one could not be opened.
    EXPECT_FALSE(ReadImage(std::string(directory) + "/MISSING.SL2", &back, &error));
    EXPECT_NE(error.find("MISSING.SL2"), std::string::npos);
    // WriteImage creates the file but not the directories above it.
    EXPECT_FALSE(WriteImage(std::string(directory) + "/no/such/dir/X", image, &error));
    // The file goes first, since rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(directory);
}

}  // namespace
