/*
 * Tests the ZIP writer against exact bytes and the reader against valid, damaged and oversized
 * archives. Good archives come from write(); RawArchive builds the others field by field, with
 * directory entries that may disagree with the data or share it. readArchive() wraps each read
 * into an Outcome, so a test can check success, message and members together. zlib serves as an
 * independent source of deflate streams and checksums. The later tests cover the limit on total
 * work, maxTotalBytes, which is charged for each directory entry even when many point to the same
 * data.
 */
#include "protocol/zip.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "protocol/preset_image.h"

namespace orvel6::zip {
namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    // Takes two digits at a time; an odd last digit is ignored. The test literals have to be well
    // formed, as no error is reported.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        uint8_t b = 0;
        std::from_chars(hex.data() + i, hex.data() + i + 2, b, 16);
        out.push_back(b);
    }
    return out;
}

// Raw deflate as other ZIP programs write it (zlib's 32 KiB window), independent of our code;
// ended with `flush`.
std::vector<uint8_t> rawDeflate(const std::vector<uint8_t>& in, int flush = Z_FINISH) {
    z_stream zs{};
    // Negative window bits ask zlib for raw deflate, without its own header and checksum, which is
    // what a ZIP member holds.
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound covers a stream finished in a single call. The 16 spare bytes leave room for
    // the marker that a flush adds, so one deflate call is enough.
    std::vector<uint8_t> out(deflateBound(&zs, uLong(in.size())) + 16);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(in.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    deflate(&zs, flush);
    // With a flush instead of Z_FINISH the stream has no final block, and the caller has to append
    // one.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Archives laid out by hand, field by field, for the cases our writer never produces.
struct RawArchive {
    // Local headers with their data grow here and directory entries grow apart from them, so
    // entries can be added in any order and still follow all the data in the finished archive.
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> directory;
    uint16_t count = 0;

    // Writes the low byte first, as ZIP does: 0x04034B50 with size 4 gives 50 4B 03 04. Size must
    // not exceed 4.
    static void put(std::vector<uint8_t>& out, uint32_t v, int size) {
        for (int i = 0; i < size; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
    // A local header and the data after it; its offset.
    uint32_t local(const std::string& name, const std::vector<uint8_t>& data, uint16_t extra = 0) {
        const uint32_t at = uint32_t(bytes.size());
        put(bytes, 0x04034B50, 4);
        bytes.insert(bytes.end(), 22, 0);  // fields the reader takes from the directory instead
        put(bytes, uint32_t(name.size()), 2);
        put(bytes, extra, 2);
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.insert(bytes.end(), extra, 0xEE);
        bytes.insert(bytes.end(), data.begin(), data.end());
        return at;
    }
    // Fixed part of 46 bytes, then the name. Sizes and offset are written as given, without a look
    // at the local data, which lets a test declare false sizes or list one member many times.
    void central(const std::string& name, uint16_t method, uint32_t compressed, uint32_t uncompressed,
                 uint32_t localOffset, uint32_t crc = 0) {
        put(directory, 0x02014B50, 4);
        put(directory, 20, 2);
        put(directory, 20, 2);
        put(directory, 0, 2);
        put(directory, method, 2);
        put(directory, 0, 4);  // time and date
        put(directory, crc, 4);
        put(directory, compressed, 4);
        put(directory, uncompressed, 4);
        put(directory, uint32_t(name.size()), 2);
        put(directory, 0, 4);  // extra and comment lengths
        put(directory, 0, 4);  // disk, internal attributes
        put(directory, 0, 4);  // external attributes
        put(directory, localOffset, 4);
        directory.insert(directory.end(), name.begin(), name.end());
        ++count;
    }
    // A whole member: its local header, data and directory entry.
    void member(const std::string& name, uint16_t method, const std::vector<uint8_t>& data, uint32_t uncompressed) {
        // local() runs while the arguments are evaluated, so the offset is known before the
        // directory entry is written.
        central(name, method, uint32_t(data.size()), uncompressed, local(name, data));
    }
    // Builds a new vector and changes nothing. The directory offset is the size of the local part,
    // since the directory comes right behind it.
    std::vector<uint8_t> finish(const std::vector<uint8_t>& comment = {}) const {
        std::vector<uint8_t> out = bytes;
        out.insert(out.end(), directory.begin(), directory.end());
        put(out, 0x06054B50, 4);
        put(out, 0, 4);
        put(out, count, 2);
        put(out, count, 2);
        put(out, uint32_t(directory.size()), 4);
        put(out, uint32_t(bytes.size()), 4);
        put(out, uint32_t(comment.size()), 2);
        out.insert(out.end(), comment.begin(), comment.end());
        return out;
    }
};

struct Outcome {
    bool ok = false;
    std::string error;
    std::vector<Entry> entries;
};

Outcome readArchive(const std::vector<uint8_t>& bytes) {
    Outcome o;
    auto entries = read(bytes, o.error);
    o.ok = entries.has_value();
    // On failure entries stays empty, so tests for refused archives can check that as well.
    if (entries) o.entries = std::move(*entries);
    return o;
}

// The largest resident size this process has had so far, in bytes.
uint64_t peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB, hence the factor. The value is a peak and never falls.
    return uint64_t(usage.ru_maxrss) * 1024;
}

TEST(Crc32, KnownValuesAndZlibAgreement) {
    EXPECT_EQ(crc32(nullptr, 0), 0u);
    const std::string digits = "123456789";
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xCBF43926u);
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + (i >> 7));
    // ::crc32 is zlib's function; without the colons the name means the one under test.
    EXPECT_EQ(crc32(data.data(), data.size()), ::crc32(0, data.data(), uInt(data.size())));
}

TEST(ZipWrite, NoMembersGiveTheBareEndRecord) {
    // An end record alone is 22 bytes, all zero after the signature. Members without a name are
    // dropped even when they hold data, so both lists must give it.
    const std::vector<uint8_t> endOnly = fromHex("504b0506000000000000000000000000000000000000");
    for (const auto& entries : {std::vector<Entry>{}, std::vector<Entry>{{"", {1, 2}}, {"", {}}}}) {
        const std::vector<uint8_t> archive = write(entries, 0x5A21, 0x6B5A);
        EXPECT_EQ(archive, endOnly);
        Outcome o = readArchive(archive);
        EXPECT_TRUE(o.ok) << o.error;
        EXPECT_TRUE(o.entries.empty());
    }
}

TEST(ZipWrite, OneSmallMemberByteForByte) {
    const std::vector<uint8_t> expected = fromHex(
        "504b03041400000800005a6b215ac2412435030000000300000005000000612e"
        "747874616263504b010214001400000800005a6b215ac2412435030000000300"
        "0000050000000000000000000000000000000000612e747874504b0506000000"
        "000100010033000000260000000000");
    // 30 + 5 + 3 = 38 bytes of local header, name and data, 46 + 5 = 51 of directory and 22 of end
    // record make 111. The end record repeats 51 (0x33) and 38 (0x26).
    ASSERT_EQ(expected.size(), 111u);
    EXPECT_EQ(write({{"a.txt", bytesOf("abc")}}, 0x5A21, 0x6B5A), expected);
}

TEST(ZipWrite, TimeComesBeforeDateInTheHeaders) {
    // Date is the argument before time, but the header stores time first. 33 is 0x21, which is 1
    // January 1980, and has to appear in bytes 12 and 13.
    const std::vector<uint8_t> archive = write({{"x", {}}}, 33, 0);
    EXPECT_EQ(std::vector<uint8_t>(archive.begin() + 10, archive.begin() + 14),
              (std::vector<uint8_t>{0x00, 0x00, 0x21, 0x00}));
}

TEST(ZipRead, ReadsBackWhatWasWrittenLeavingOutEmptyNames) {
    // More than 65,535 bytes, so the size does not fit in 16 bits.
    std::vector<uint8_t> big(70000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    const std::vector<Entry> entries = {
        {"settings.json", bytesOf("{\"a\":1}")}, {"", bytesOf("dropped")}, {"1.1.1 Präset.orv6", big}, {"empty", {}}};
    Outcome o = readArchive(write(entries, 0x5A21, 0x6B5A));
    ASSERT_TRUE(o.ok) << o.error;
    ASSERT_EQ(o.entries.size(), 3u);
    // i walks what was written and j what was read; j stays put at the unnamed entry.
    for (size_t i = 0, j = 0; i < entries.size(); ++i) {
        if (entries[i].name.empty()) continue;
        EXPECT_EQ(o.entries[j].name, entries[i].name);
        EXPECT_EQ(o.entries[j].data, entries[i].data);
        ++j;
    }
}

TEST(ZipRead, EndRecordIsLookedForInTheLast65558Bytes) {
    const std::vector<uint8_t> archive = write({{"a.txt", bytesOf("abc")}}, 0, 0);
    // The end record takes 22 bytes, so with 65,536 bytes behind it it starts exactly 65,558 from
    // the end and is found. One more byte puts it out of reach. Its own comment length is still 0,
    // so bytes it does not account for are accepted.
    for (size_t trailing : {size_t(100), size_t(65536), size_t(65537)}) {
        std::vector<uint8_t> withTail = archive;
        withTail.insert(withTail.end(), trailing, 'c');
        Outcome o = readArchive(withTail);
        EXPECT_EQ(o.ok, trailing <= 65536) << trailing;
        if (!o.ok) {
            EXPECT_EQ(o.error, "not a backup file (no directory)");
        }
    }
}

TEST(ZipRead, DeflatedMembersAreInflatedToTheirDeclaredSize) {
    const std::vector<uint8_t> text = bytesOf(std::string(3000, 'x') + "end");
    const std::vector<uint8_t> packed = rawDeflate(text);
    struct Case {
        uint32_t declared;
        // The stream gives 3003 bytes. A declared size of 3002 or 3004 is refused, so the size has
        // to match exactly and is no mere upper limit.
        bool ok;
    } cases[] = {{uint32_t(text.size()), true}, {uint32_t(text.size() - 1), false}, {uint32_t(text.size() + 1), false}};
    for (const Case& c : cases) {
        RawArchive raw;
        // A name ending in a slash is a folder and is left out, hence the single entry expected
        // below.
        raw.member("dir/", 0, {}, 0);
        raw.member("p.orv6", 8, packed, c.declared);
        Outcome o = readArchive(raw.finish());
        EXPECT_EQ(o.ok, c.ok) << c.declared;
        if (o.ok) {
            ASSERT_EQ(o.entries.size(), 1u);
            EXPECT_EQ(o.entries[0].data, text);
        } else {
            EXPECT_EQ(o.error, "damaged backup file (p.orv6)");
        }
    }
}

TEST(ZipRead, RefusedArchivesAndTheirMessages) {
    const std::vector<uint8_t> good = write({{"a.txt", bytesOf("abc")}}, 0, 0);
    // Overwrites bytes in place without growing the copy, so at plus the length of the patch must
    // stay within the 111 bytes.
    auto patched = [&](size_t at, std::vector<uint8_t> with) {
        std::vector<uint8_t> b = good;
        std::copy(with.begin(), with.end(), b.begin() + long(at));
        return b;
    };
    auto dataPastTheEnd = [](uint16_t method) {
        RawArchive raw;
        // Declares 100 bytes although only 5 of data, 51 of directory and 22 of end record follow
        // the header. The range thus ends beyond the archive, not just inside the directory.
        raw.central("a.bin", method, 100, 100, raw.local("a.bin", bytesOf("short")));
        return raw.finish();
    };
    RawArchive method12;
    method12.member("a.bin", 12, bytesOf("abc"), 3);
    // Directory and end record start here in the good archive, after 38 bytes of local part and 51
    // of directory. From central, 28 is the name length and 42 the local offset; from end, 10 is
    // the member count and 16 the directory offset. With a count of 2, the end record stands where
    // a second header would be. The two method 12 cases show that the data range is checked before
    // the method is judged.
    const size_t central = 38, end = 89;
    struct Case {
        const char* what;
        std::vector<uint8_t> archive;
        const char* error;
    } cases[] = {
        {"21 bytes", std::vector<uint8_t>(21, 0), "not a backup file"},
        {"no end record", std::vector<uint8_t>(200, 0), "not a backup file (no directory)"},
        {"directory offset outside", patched(end + 16, {0xFF, 0xFF, 0xFF, 0xFF}), "damaged backup file"},
        {"central signature", patched(central, {'P', 'K', 9, 9}), "damaged backup file"},
        {"name past the end", patched(central + 28, {0xFF, 0xFF}), "damaged backup file"},
        {"local offset outside", patched(central + 42, {0xF0, 0xFF, 0xFF, 0xFF}), "damaged backup file"},
        {"local offset at the end", patched(central + 42, {100, 0, 0, 0}), "damaged backup file"},
        {"local signature", patched(0, {'P', 'K', 1, 2}), "damaged backup file"},
        {"local extra field past the end", patched(28, {0xFF, 0xFF}), "damaged backup file"},
        {"more members than headers", patched(end + 10, {2, 0}), "damaged backup file"},
        {"stored data past the end", dataPastTheEnd(0), "damaged backup file"},
        {"deflated data past the end", dataPastTheEnd(8), "damaged backup file"},
        {"method 12 data past the end", dataPastTheEnd(12), "damaged backup file"},
        {"method 12", method12.finish(), "unsupported compression in the backup file"},
    };
    for (const Case& c : cases) {
        Outcome o = readArchive(c.archive);
        EXPECT_FALSE(o.ok) << c.what;
        EXPECT_EQ(o.error, c.error) << c.what;
        EXPECT_TRUE(o.entries.empty()) << c.what;
    }
}

TEST(ZipRead, CrcsAndTheLocalHeadersOwnFieldsAreNotChecked) {
    RawArchive raw;
    // Only the local header has an extra field. The data starts at 30 + 5 + 5 = 40, so a reader
    // that relied on the directory's extra length of 0 would start at 35 and return filler bytes.
    raw.central("a.bin", 0, 3, 3, raw.local("a.bin", bytesOf("abc"), 5), 0x12345678);
    Outcome o = readArchive(raw.finish(bytesOf("an archive comment")));
    ASSERT_TRUE(o.ok) << o.error;
    ASSERT_EQ(o.entries.size(), 1u);
    EXPECT_EQ(o.entries[0].data, bytesOf("abc"));
}

// Ends a stream pieced together from blocks that are not final; without it inflate would keep
// waiting for more input.
const std::vector<uint8_t> emptyFinalBlock{0x03, 0x00};

// Counts what a raw deflate stream inflates to without holding it.
uint64_t inflatedSize(const std::vector<uint8_t>& in) {
    z_stream zs{};
    inflateInit2(&zs, -15);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(in.size());
    std::vector<uint8_t> sink(1 << 16);
    int rc = Z_OK;
    // Each pass reuses the same 64 KiB, so memory stays flat however much comes out. Input that
    // runs out before a final block makes inflate return an error code, which ends the loop.
    while (rc == Z_OK) {
        zs.next_out = sink.data();
        zs.avail_out = uInt(sink.size());
        rc = inflate(&zs, Z_NO_FLUSH);
    }
    // A broken or unfinished stream gives 0, and so does one that inflates to nothing.
    const uint64_t total = rc == Z_STREAM_END ? zs.total_out : 0;
    inflateEnd(&zs);
    return total;
}

TEST(ZipRead, MemberThatWouldInflatePastItsDeclaredSizeIsRefusedEarly) {
    // One fully flushed block of a MiB of zeros refers to nothing before it, so copies of it
    // back to back inflate to a MiB each.
    const std::vector<uint8_t> block = rawDeflate(std::vector<uint8_t>(1 << 20), Z_FULL_FLUSH);
    std::vector<uint8_t> bomb = block;
    bomb.insert(bomb.end(), emptyFinalBlock.begin(), emptyFinalBlock.end());
    // Tries one block first: it must inflate to exactly 1 MiB for 1024 copies to make 1 GiB.
    ASSERT_EQ(inflatedSize(bomb), uint64_t(1) << 20);
    // About 1 MB of deflate that inflates to 1 GiB.
    bomb.clear();
    for (int i = 0; i < 1024; ++i) bomb.insert(bomb.end(), block.begin(), block.end());
    bomb.insert(bomb.end(), emptyFinalBlock.begin(), emptyFinalBlock.end());
    ASSERT_LT(bomb.size(), size_t(1200000));
    RawArchive raw;
    // Declares 1024 bytes, so the directory gives no hint of the gigabyte.
    raw.member("bomb.bin", 8, bomb, 1024);
    const std::vector<uint8_t> archive = raw.finish();
    // Taken after the archive is built, so its own memory is already in the figure. Since the peak
    // never falls, the difference is how far the read pushed it up.
    const uint64_t before = peakResidentBytes();
    Outcome o = readArchive(archive);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "damaged backup file (bomb.bin)");
    // Inflating it in full would have needed a gigabyte; the reader stops one byte past 1 KB.
    EXPECT_LT(peakResidentBytes() - before, uint64_t(8) << 20);
}

TEST(ZipRead, DirectoryEntriesSharingOneMemberCountAgainstTheTotal) {
    const std::vector<uint8_t> tenMiB(10 << 20, 'z');
    for (uint16_t method : {0, 8}) {
        SCOPED_TRACE(method);
        // Stored and deflated members take different paths in the reader, and the limit has to
        // hold on both.
        const std::vector<uint8_t> stored = method == 8 ? rawDeflate(tenMiB) : tenMiB;
        RawArchive raw;
        const uint32_t at = raw.local("same.bin", stored);
        for (int i = 0; i < 1000; ++i)
            raw.central("copy" + std::to_string(i), method, uint32_t(stored.size()), uint32_t(tenMiB.size()), at);
        // Read in full they would make 10 GB.
        Outcome o = readArchive(raw.finish());
        EXPECT_FALSE(o.ok);
        // No member name here: a member that does not inflate to its declared size is named in
        // brackets, while running out of the total is reported for the whole archive.
        EXPECT_EQ(o.error, "damaged backup file");
    }
}

TEST(ZipRead, DeflatedStreamsReadForEachEntryCountAgainstTheTotal) {
    // A MiB of empty stored blocks inflates to nothing, so no output cap ever stops its inflate;
    // read once per directory entry, 1,000 entries would make a gigabyte of inflating.
    std::vector<uint8_t> nothing;
    // Five bytes make one empty stored block: a header byte, the length 0 and its complement
    // 0xFFFF. 209,715 of them are 1,048,575 bytes.
    for (int i = 0; i < 209715; ++i) nothing.insert(nothing.end(), {0x00, 0x00, 0x00, 0xFF, 0xFF});
    nothing.insert(nothing.end(), emptyFinalBlock.begin(), emptyFinalBlock.end());
    ASSERT_EQ(inflatedSize(nothing), 0u);
    RawArchive raw;
    const uint32_t at = raw.local("same.bin", nothing);
    // The declared size of 0 is true, so counting output alone would charge these entries nothing.
    // Only the compressed size can use up the total.
    for (int i = 0; i < 1000; ++i) raw.central("copy" + std::to_string(i), 8, uint32_t(nothing.size()), 0, at);
    Outcome o = readArchive(raw.finish());
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "damaged backup file");
}

TEST(ZipRead, DeflatedInputCountsAgainstWhatIsLeftOfTheTotal) {
    // Bytes that do not compress: their deflate stream is longer than they are.
    std::mt19937 random(19);
    std::vector<uint8_t> data(1 << 16);
    for (uint8_t& b : data) b = uint8_t(random());
    const std::vector<uint8_t> packed = rawDeflate(data);
    // Makes the two charges differ, and makes input the larger one, so a case can leave room for
    // the output but not for the input.
    ASSERT_GT(packed.size(), data.size());
    const uint64_t input = packed.size(), output = data.size();
    const uint32_t tenMiB = 10 << 20;
    struct Case {
        const char* what;
        uint64_t left;    // of the total when the deflated member is read
        int copiesAfter;  // stored members of 10 MiB after it
        bool ok;
    } cases[] = {
        {"input and output fit exactly", input + output, 0, true},
        {"output fits alone, not with its input", input + output - 1, 0, false},
        // Were the allowance to wrap round at such a member, nothing after it would be limited.
        {"output fits alone, not with its input, members over the total follow", input + output - 1, 7, false},
        {"input does not fit, members over the total follow", input - 1, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawArchive raw;
        const uint32_t fill = raw.local("fill.bin", std::vector<uint8_t>(tenMiB, 'f'));
        // Stored entries sharing one member use up all of the total but c.left.
        for (uint64_t used = 0; used < maxTotalBytes - c.left;) {
            const uint32_t size = uint32_t(std::min<uint64_t>(tenMiB, maxTotalBytes - c.left - used));
            raw.central("fill" + std::to_string(used), 0, size, size, fill);
            used += size;
        }
        raw.member("p.orv6", 8, packed, uint32_t(output));
        for (int i = 0; i < c.copiesAfter; ++i) raw.central("copy" + std::to_string(i), 0, tenMiB, tenMiB, fill);
        Outcome o = readArchive(raw.finish());
        EXPECT_EQ(o.ok, c.ok) << o.error;
        if (o.ok) {
            // The case that succeeds has no copies after it, so the deflated member is the last
            // entry.
            EXPECT_EQ(o.entries.back().data, data);
        } else {
            EXPECT_EQ(o.error, "damaged backup file");
        }
    }
}

TEST(ZipRead, SixMembersOfTenMiBAreWithinTheTotal) {
    RawArchive raw;
    const uint32_t at = raw.local("same.bin", std::vector<uint8_t>(10 << 20, 'z'));
    // Sets a lower bound for maxTotalBytes: 6 * 10,485,760 = 62,914,560 bytes must be allowed,
    // even though all six entries share one stored member. Lowering the limit below that breaks
    // this test.
    for (int i = 0; i < 6; ++i) raw.central("copy" + std::to_string(i), 0, 10 << 20, 10 << 20, at);
    Outcome o = readArchive(raw.finish());
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.entries.size(), 6u);
}

}  // namespace
}  // namespace orvel6::zip
