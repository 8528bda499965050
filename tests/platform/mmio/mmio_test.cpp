// Multimedia file I/O: opening and its errors, buffered reading and seeking,
// writing over existing files, RIFF chunks written and read back, the 2 GiB
// offset limit, and write failures that the disk reports.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "support/child_process.h"
#include "support/live_objects_test.h"
#include "support/test_support.h"
#include "winapi/kernel.h"
#include "winapi/live_objects.h"
#include "winapi/mmio.h"

namespace {

using testing_support::Bytes;
using testing_support::ReadBytes;
using testing_support::TempDir;

constexpr DWORD kReadFlags = MMIO_ALLOCBUF | MMIO_DENYWRITE | MMIO_READ;
constexpr DWORD kWriteFlags = MMIO_ALLOCBUF | MMIO_WRITE;

Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// A counter of this process's system calls from /proc/self/io ("syscr:" for
// reads, "syscw:" for writes). Read with plain calls: a stream would set off
// the sanitizers' own checks, which write to a pipe.
long IoCounter(const char* key) {
    char text[1024];
    int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0) ::close(fd);
    if (n <= 0) {
        ADD_FAILURE() << "cannot read /proc/self/io";
        return 0;
    }
    text[n] = '\0';
    const char* at = std::strstr(text, key);
    if (at == nullptr) {
        ADD_FAILURE() << "no " << key << " in /proc/self/io";
        return 0;
    }
    return std::strtol(at + std::strlen(key), nullptr, 10);
}
long ReadCalls() { return IoCounter("syscr:"); }
long WriteCalls() { return IoCounter("syscw:"); }

HMMIO Open(const std::string& path, DWORD flags, LONG bufferSize = 0, char* buffer = nullptr) {
    MMIOINFO info{};
    info.cchBuffer = bufferSize;
    info.pchBuffer = buffer;
    return mmioOpenA(const_cast<LPSTR>(path.c_str()), &info, flags);
}

// The ways a handle can be buffered.
struct Buffering {
    const char* name;
    DWORD flags;     // added to the open flags
    LONG size;       // cchBuffer given
    bool callerOwn;  // a buffer of the caller's own
};
const Buffering kBufferings[] = {
    {"default", MMIO_ALLOCBUF, 0, false},
    {"unbuffered", 0, 0, false},
    {"tiny", MMIO_ALLOCBUF, 7, false},
    {"caller's", 0, 13, true},
    {"sized, without MMIO_ALLOCBUF", 0, 100, false},
};

class Mmio : public testing_support::LiveObjectsTest {
protected:
    TempDir dir;
    char callerBuffer[64] = {};

    HMMIO OpenWith(const Buffering& b, const std::string& path, DWORD flags) {
        return Open(path, flags | b.flags, b.size, b.callerOwn ? callerBuffer : nullptr);
    }
    std::string Sparse(const std::string& name, off_t size) {
        std::string path = dir.File(name);
        EXPECT_TRUE(testing_support::WriteSparseFile(path, size));
        return path;
    }
};

TEST_F(Mmio, OpenFailuresSayWhy) {
    testing_support::WriteText(dir.File("busy"), "data");
    HANDLE holder = CreateFileA(dir.File("busy").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    struct Case {
        const char* what;
        std::string path;
        DWORD flags;
        MMRESULT error;
    };
    const Case cases[] = {
        {"missing file", dir.File("absent"), kReadFlags, MMIOERR_FILENOTFOUND},
        {"missing folder", dir.File("nodir/f"), kWriteFlags | MMIO_CREATE, MMIOERR_PATHNOTFOUND},
        {"write without create on a missing file", dir.File("absent"), kWriteFlags, MMIOERR_FILENOTFOUND},
        {"folder", dir.path(), kReadFlags, MMIOERR_ACCESSDENIED},
        {"file that denies writing", dir.File("busy"), kWriteFlags, MMIOERR_SHARINGVIOLATION},
        {"unknown access", dir.File("busy"), MMIO_ALLOCBUF | 3, MMSYSERR_INVALFLAG},
        {"unknown share mode", dir.File("busy"), MMIO_ALLOCBUF | 0x50, MMSYSERR_INVALFLAG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MMIOINFO info{};
        EXPECT_EQ(mmioOpenA(const_cast<LPSTR>(c.path.c_str()), &info, c.flags), nullptr);
        EXPECT_EQ(info.wErrorRet, c.error);
    }
    EXPECT_EQ(mmioOpenA(nullptr, nullptr, kReadFlags), nullptr);
    EXPECT_TRUE(CloseHandle(holder));
    EXPECT_EQ(ReadBytes(dir.File("busy")), Bytes({'d', 'a', 't', 'a'}));
}

TEST_F(Mmio, ReadsSeeksAndTheEndOfTheFile) {
    const Bytes content = Pattern(100);
    testing_support::WriteBytes(dir.File("f"), content);
    for (const Buffering& b : kBufferings) {
        SCOPED_TRACE(b.name);
        HMMIO h = OpenWith(b, dir.File("f"), MMIO_READ | MMIO_DENYWRITE);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(winapi::LiveCount(winapi::LiveKind::Mmio), 1);
        char out[32];
        struct Step {
            LONG offset;
            int origin;
            LONG position;  // -1: refused, the position stays
            LONG read;      // bytes asked
            LONG got;
        };
        const Step steps[] = {
            {0, SEEK_END, 100, 0, 0},    {10, SEEK_SET, 10, 4, 4},  {-2, SEEK_CUR, 12, 8, 8},
            {95, SEEK_SET, 95, 10, 5},   {0, SEEK_CUR, 100, 10, 0}, {200, SEEK_SET, 200, 10, 0},
            {-1, SEEK_SET, -1, 0, 0},    {0, 3, -1, 0, 0},          {-300, SEEK_CUR, -1, 0, 0},
            {-100, SEEK_END, 0, 30, 30},
        };
        LONG position = 0;
        for (const Step& s : steps) {
            SCOPED_TRACE(testing::Message() << "seek " << s.offset << " from " << s.origin);
            EXPECT_EQ(mmioSeek(h, s.offset, s.origin), s.position);
            if (s.position >= 0) position = s.position;
            EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), position);
            LONG got = mmioRead(h, out, s.read);
            EXPECT_EQ(got, s.got);
            for (LONG i = 0; i < std::max<LONG>(got, 0); ++i)
                ASSERT_EQ(static_cast<std::uint8_t>(out[i]), content[position + i]);
            position += std::max<LONG>(got, 0);
        }
        EXPECT_EQ(mmioRead(h, out, -1), -1);
        EXPECT_EQ(mmioWrite(h, "x", 1), -1);  // opened to read
        EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
    }
}

// Reads and writes at random places and of random sizes, through each kind of
// buffer, against a copy kept in memory.
TEST_F(Mmio, RandomAccessMatchesTheFile) {
    const std::size_t size = 40000;
    for (const Buffering& b : kBufferings) {
        SCOPED_TRACE(b.name);
        Bytes model = Pattern(size);
        testing_support::WriteBytes(dir.File("f"), model);
        HMMIO h = OpenWith(b, dir.File("f"), MMIO_READWRITE | MMIO_EXCLUSIVE);
        ASSERT_NE(h, nullptr);
        std::mt19937 random(42);
        std::vector<char> scratch(20000);
        LONG last = 0;
        for (int step = 0; step < 600; ++step) {
            // Half of the accesses land near the previous one, where a stale
            // buffer would show.
            const LONG at = random() % 2 == 0 ? static_cast<LONG>(random() % (size + 50))
                                              : std::max<LONG>(0, last + static_cast<LONG>(random() % 200) - 100);
            last = at;
            // Mostly small requests, some of them larger than any buffer.
            const LONG count = static_cast<LONG>(random() % 8 == 0 ? random() % 20000 : random() % 40);
            ASSERT_EQ(mmioSeek(h, at, SEEK_SET), at);
            LONG moved;
            if (random() % 3 == 0) {
                for (LONG i = 0; i < count; ++i) scratch[i] = static_cast<char>(random());
                ASSERT_EQ(mmioWrite(h, scratch.data(), count), count);
                if (static_cast<std::size_t>(at) + count > model.size()) model.resize(at + count, 0);
                std::memcpy(model.data() + at, scratch.data(), static_cast<std::size_t>(count));
                moved = count;
            } else {
                moved = std::max<LONG>(0, std::min<LONG>(count, static_cast<LONG>(model.size()) - at));
                ASSERT_EQ(mmioRead(h, scratch.data(), count), moved) << "step " << step;
                ASSERT_EQ(0, std::memcmp(scratch.data(), model.data() + at, static_cast<std::size_t>(moved)))
                    << "step " << step;
            }
            ASSERT_EQ(mmioSeek(h, 0, SEEK_CUR), at + moved);
        }
        EXPECT_EQ(mmioSeek(h, 0, SEEK_END), static_cast<LONG>(model.size()));
        EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
        EXPECT_EQ(ReadBytes(dir.File("f")), model);
    }
}

// The frame search probes every byte: a seek and a 2-byte read, sometimes a
// seek back and a 4-byte read. Inside the buffer that must cost no system call.
TEST_F(Mmio, ByteWalkIsServedFromTheBuffer) {
    const std::size_t size = 1 << 20;
    const Bytes content = Pattern(size);
    testing_support::WriteBytes(dir.File("f"), content);
    HMMIO h = Open(dir.File("f"), kReadFlags);
    ASSERT_NE(h, nullptr);
    const LONG n = mmioSeek(h, 0, SEEK_END);
    ASSERT_EQ(n, static_cast<LONG>(size));

    const long before = ReadCalls();
    std::size_t mismatches = 0;
    // The walk runs past the end, as the search does behind a tag.
    for (LONG p = 0; p < n + 5000; ++p) {
        unsigned char pair[2];
        mmioSeek(h, p, SEEK_SET);
        LONG got = mmioRead(h, reinterpret_cast<char*>(pair), 2);
        if (got != std::min<LONG>(2, std::max<LONG>(0, n - p))) ++mismatches;
        if (got == 2 && (pair[0] != content[p] || pair[1] != content[p + 1])) ++mismatches;
        if (p % 97 == 0) {
            unsigned char header[4];
            mmioSeek(h, p, SEEK_SET);
            got = mmioRead(h, reinterpret_cast<char*>(header), 4);
            if (got == 4 && std::memcmp(header, content.data() + p, 4) != 0) ++mismatches;
        }
    }
    const long calls = ReadCalls() - before;
    EXPECT_EQ(mismatches, 0u);
    // One read per buffer's worth of file, a few at the end and for /proc.
    EXPECT_LE(calls, static_cast<long>(size / MMIO_DEFAULTBUFFER) + 16);

    // A read of a whole block goes to the caller's memory in one call.
    std::vector<char> block(65536);
    ASSERT_EQ(mmioSeek(h, 0, SEEK_SET), 0);
    const long beforeBlock = ReadCalls();
    EXPECT_EQ(mmioRead(h, block.data(), 65536), 65536);
    // Through the buffer it would take eight; reading /proc adds one.
    EXPECT_LE(ReadCalls() - beforeBlock, 2);
    EXPECT_EQ(0, std::memcmp(block.data(), content.data(), block.size()));
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
}

TEST_F(Mmio, SmallWritesAreBufferedAndLargeOnesGoStraightThrough) {
    const Bytes content = Pattern(65536);
    // Pieces far below the buffer's size, and ones more than half of it (a
    // decoded sample), each followed by one large block.
    for (std::size_t piece : {std::size_t{64}, std::size_t{4608}}) {
        SCOPED_TRACE(piece);
        HMMIO h = Open(dir.File("w"), kWriteFlags | MMIO_CREATE);
        ASSERT_NE(h, nullptr);
        const long before = WriteCalls();
        for (std::size_t at = 0; at < content.size(); at += piece) {
            const LONG n = static_cast<LONG>(std::min(piece, content.size() - at));
            ASSERT_EQ(mmioWrite(h, reinterpret_cast<const char*>(content.data() + at), n), n);
        }
        ASSERT_EQ(mmioWrite(h, reinterpret_cast<const char*>(content.data()), 65536), 65536);
        // One call per buffer's worth, one for what is left, one for the block.
        EXPECT_LE(WriteCalls() - before, 65536 / MMIO_DEFAULTBUFFER + 2);
        EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
        Bytes expected = content;
        expected.insert(expected.end(), content.begin(), content.end());
        EXPECT_EQ(ReadBytes(dir.File("w")), expected);
    }
}

// A buffer set after the open: the bytes written before it reach the file
// first, and writes then go out in pieces of the new buffer's size.
TEST_F(Mmio, SetBufferFlushesAndThenBuffersWithTheNewSize) {
    const Bytes content = Pattern(262144);
    const std::size_t piece = 4608;
    char callerOwn[32768];
    struct Case {
        const char* name;
        char* buffer;
        LONG size;
        long mostWrites;  // for the writes after the first piece
    } cases[] = {
        {"own, larger", nullptr, 65536, 262144 / 65536 + 1},
        {"caller's", callerOwn, 32768, 262144 / 32768 + 1},
        {"none", nullptr, 0, 262144 / 4608 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HMMIO h = Open(dir.File("w"), kWriteFlags | MMIO_CREATE);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(mmioWrite(h, reinterpret_cast<const char*>(content.data()), 100), 100);
        ASSERT_EQ(mmioSetBuffer(h, c.buffer, c.size, 0), MMSYSERR_NOERROR);
        const long before = WriteCalls();
        for (std::size_t at = 100; at < content.size(); at += piece) {
            const LONG n = static_cast<LONG>(std::min(piece, content.size() - at));
            ASSERT_EQ(mmioWrite(h, reinterpret_cast<const char*>(content.data() + at), n), n);
        }
        EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
        EXPECT_LE(WriteCalls() - before, c.mostWrites);
        EXPECT_EQ(ReadBytes(dir.File("w")), content);
    }
    HMMIO h = Open(dir.File("w"), kWriteFlags);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mmioSetBuffer(h, nullptr, -1, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(mmioSetBuffer(nullptr, nullptr, 65536, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
}

TEST_F(Mmio, ExistingFilesAreKeptOrTruncatedAsAsked) {
    const std::string path = dir.File("old");
    // Without MMIO_CREATE the file is written over in place: what is not
    // written keeps its bytes.
    testing_support::WriteBytes(path, Bytes(100, 'x'));
    HMMIO h = Open(path, kWriteFlags);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mmioWrite(h, "head", 4), 4);
    EXPECT_EQ(mmioSeek(h, 50, SEEK_SET), 50);
    EXPECT_EQ(mmioWrite(h, "mid", 3), 3);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_END), 100);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
    Bytes expected(100, 'x');
    std::memcpy(expected.data(), "head", 4);
    std::memcpy(expected.data() + 50, "mid", 3);
    EXPECT_EQ(ReadBytes(path), expected);

    // With MMIO_CREATE it starts empty.
    h = Open(path, kWriteFlags | MMIO_CREATE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_END), 0);
    EXPECT_EQ(mmioWrite(h, "new", 3), 3);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(ReadBytes(path), Bytes({'n', 'e', 'w'}));
}

// Writes a small RIFF file with odd-sized bodies and an inner list.
MMRESULT WriteSampleRiff(HMMIO h) {
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    if (MMRESULT r = mmioCreateChunk(h, &riff, MMIO_CREATERIFF)) return r;
    MMCKINFO chunk{};
    chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
    chunk.cksize = 19;  // given right: not written again
    if (MMRESULT r = mmioCreateChunk(h, &chunk, 0)) return r;
    char body[19];
    for (int i = 0; i < 19; ++i) body[i] = static_cast<char>(i + 1);
    if (mmioWrite(h, body, 19) != 19) return MMIOERR_CANNOTWRITE;
    if (MMRESULT r = mmioAscend(h, &chunk, 0)) return r;
    MMCKINFO list{};
    list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
    if (MMRESULT r = mmioCreateChunk(h, &list, MMIO_CREATELIST)) return r;
    chunk = MMCKINFO{};
    chunk.ckid = mmioFOURCC('I', 'N', 'A', 'M');
    if (MMRESULT r = mmioCreateChunk(h, &chunk, 0)) return r;
    if (mmioWrite(h, "ab", 2) != 2) return MMIOERR_CANNOTWRITE;
    if (MMRESULT r = mmioAscend(h, &chunk, 0)) return r;
    if (MMRESULT r = mmioAscend(h, &list, 0)) return r;
    chunk = MMCKINFO{};
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    if (MMRESULT r = mmioCreateChunk(h, &chunk, 0)) return r;
    if (mmioWrite(h, "\x7f\x80\x81", 3) != 3) return MMIOERR_CANNOTWRITE;
    if (MMRESULT r = mmioAscend(h, &chunk, 0)) return r;
    return mmioAscend(h, &riff, 0);
}

Bytes SampleRiffBytes() {
    auto le = [](Bytes& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto text = [](Bytes& out, const char* s) { out.insert(out.end(), s, s + 4); };
    Bytes b;
    text(b, "RIFF");
    le(b, 4 + (8 + 19 + 1) + (12 + 8 + 2) + (8 + 3 + 1));
    text(b, "WAVE");
    text(b, "fmt ");
    le(b, 19);
    for (int i = 0; i < 19; ++i) b.push_back(static_cast<std::uint8_t>(i + 1));
    b.push_back(0);  // pad
    text(b, "LIST");
    le(b, 4 + 8 + 2);
    text(b, "INFO");
    text(b, "INAM");
    le(b, 2);
    b.push_back('a');
    b.push_back('b');
    text(b, "data");
    le(b, 3);
    b.insert(b.end(), {0x7f, 0x80, 0x81, 0});
    return b;
}

TEST_F(Mmio, ChunksWrittenCarryTrueSizesAndPadBytes) {
    for (const Buffering& b : kBufferings) {
        SCOPED_TRACE(b.name);
        const std::string path = dir.File(std::string("riff-") + b.name);
        // Over an older, longer file, which the creation empties.
        testing_support::WriteBytes(path, Bytes(5000, 0xEE));
        HMMIO h = OpenWith(b, path, MMIO_WRITE | MMIO_CREATE);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(WriteSampleRiff(h), MMSYSERR_NOERROR);
        // On disk once the outermost chunk is closed, before the handle is.
        EXPECT_EQ(ReadBytes(path), SampleRiffBytes());
        EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
        EXPECT_EQ(ReadBytes(path), SampleRiffBytes());
    }
    const auto wave = testing_support::ParseWave(SampleRiffBytes());
    EXPECT_TRUE(wave.valid) << wave.error;
}

TEST_F(Mmio, ChunksReadBackByDescendAndAscend) {
    testing_support::WriteBytes(dir.File("r"), SampleRiffBytes());
    HMMIO h = Open(dir.File("r"), kReadFlags);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    EXPECT_EQ(riff.cksize, SampleRiffBytes().size() - 8);
    EXPECT_EQ(riff.dwDataOffset, 8u);

    MMCKINFO chunk{};
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    ASSERT_EQ(mmioDescend(h, &chunk, &riff, MMIO_FINDCHUNK), MMSYSERR_NOERROR);  // passes "fmt " and its pad, and LIST
    EXPECT_EQ(chunk.cksize, 3u);
    EXPECT_EQ(chunk.dwDataOffset, 12u + 28 + 22 + 8);
    char data[3];
    EXPECT_EQ(mmioRead(h, data, 3), 3);
    EXPECT_EQ(std::string(data, 3), "\x7f\x80\x81");
    EXPECT_EQ(mmioAscend(h, &chunk, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_CUR), static_cast<LONG>(SampleRiffBytes().size()));

    ASSERT_EQ(mmioSeek(h, 12, SEEK_SET), 12);
    MMCKINFO list{};
    list.fccType = mmioFOURCC('I', 'N', 'F', 'O');
    ASSERT_EQ(mmioDescend(h, &list, &riff, MMIO_FINDLIST), MMSYSERR_NOERROR);
    EXPECT_EQ(list.cksize, 14u);
    chunk = MMCKINFO{};
    chunk.ckid = mmioFOURCC('f', 'a', 'c', 't');
    ASSERT_EQ(mmioSeek(h, 12, SEEK_SET), 12);
    EXPECT_EQ(mmioDescend(h, &chunk, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
}

TEST_F(Mmio, OffsetsReachButNeverPass4GiB) {
    constexpr DWORD kThreeGiB = 0xC0000000;
    // Positions from 2 GiB on answer as the LONG of the same 32 bits.
    HMMIO h = Open(Sparse("big", kThreeGiB), kReadFlags);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(DWORD(mmioSeek(h, 0, SEEK_END)), kThreeGiB);
    EXPECT_EQ(mmioSeek(h, -1, SEEK_SET), -1);  // SEEK_SET takes the offset signed
    EXPECT_EQ(mmioSeek(h, 0x7FFFFFF0, SEEK_SET), 0x7FFFFFF0);
    EXPECT_EQ(DWORD(mmioSeek(h, 0x40000000, SEEK_CUR)), kThreeGiB - 16);
    char out[32];
    EXPECT_EQ(mmioRead(h, out, 32), 16);
    EXPECT_EQ(DWORD(mmioSeek(h, 0, SEEK_CUR)), kThreeGiB);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);

    // A file of more than 4 GiB cannot be measured.
    h = Open(Sparse("huge", (std::int64_t{1} << 32) + 10), kReadFlags);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_END), -1);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);

    // Chunks closed past 2 GiB get their 32-bit sizes.
    const std::string riffPath = dir.File("riff");
    h = Open(riffPath, kWriteFlags | MMIO_CREATE);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    ASSERT_EQ(mmioCreateChunk(h, &riff, MMIO_CREATERIFF), MMSYSERR_NOERROR);
    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    ASSERT_EQ(mmioCreateChunk(h, &data, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(mmioSeek(h, 0x7FFFFFFF, SEEK_SET), 0x7FFFFFFF);
    EXPECT_EQ(DWORD(mmioSeek(h, 0x40000000 - 0x7FFFFFFF + 0x7FFFFFFF, SEEK_CUR)), 0xBFFFFFFFu);
    EXPECT_EQ(mmioWrite(h, "abc", 3), 3);  // ends at 3 GiB + 2
    EXPECT_EQ(mmioAscend(h, &data, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(data.cksize, kThreeGiB + 2 - 20);
    EXPECT_EQ(mmioAscend(h, &riff, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(riff.cksize, kThreeGiB + 2 - 8);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(testing_support::FileSize(riffPath), std::int64_t{kThreeGiB} + 2);
    h = Open(riffPath, kReadFlags);
    ASSERT_NE(h, nullptr);
    DWORD sizes[5] = {};
    EXPECT_EQ(mmioRead(h, reinterpret_cast<HPSTR>(sizes), sizeof sizes), LONG(sizeof sizes));
    EXPECT_EQ(sizes[1], kThreeGiB + 2 - 8);   // RIFF
    EXPECT_EQ(sizes[4], kThreeGiB + 2 - 20);  // data
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);

    // A file may grow to 0xFFFFFFFF bytes and no further.
    const std::string path = dir.File("grow");
    h = Open(path, kWriteFlags | MMIO_CREATE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mmioSeek(h, 0x7FFFFFF0, SEEK_SET), 0x7FFFFFF0);
    EXPECT_EQ(DWORD(mmioSeek(h, 0x80000000 - 1, SEEK_CUR)), 0xFFFFFFEFu);
    EXPECT_EQ(DWORD(mmioSeek(h, 1, SEEK_CUR)), 0xFFFFFFF0u);
    EXPECT_EQ(mmioWrite(h, "0123456789abcde", 15), 15);
    EXPECT_EQ(mmioWrite(h, "f", 1), -1);
    EXPECT_EQ(mmioSeek(h, 1, SEEK_CUR), -1);
    EXPECT_EQ(mmioSeek(h, 0, SEEK_END), -1);  // 0xFFFFFFFF, the LONG of which is -1
    // A chunk whose pad byte would pass the limit cannot be closed.
    EXPECT_EQ(DWORD(mmioSeek(h, -15, SEEK_CUR)), 0xFFFFFFF0u);
    MMCKINFO chunk{};
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    EXPECT_EQ(mmioCreateChunk(h, &chunk, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(mmioWrite(h, "1234567", 7), 7);
    EXPECT_EQ(mmioAscend(h, &chunk, 0), MMIOERR_CANNOTWRITE);
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(testing_support::FileSize(path), 0xFFFFFFFF);

    h = Open(path, kWriteFlags);
    ASSERT_NE(h, nullptr);
    std::vector<char> block(65536);
    EXPECT_EQ(mmioSeek(h, 0x7FFFFFFF, SEEK_SET), 0x7FFFFFFF);
    EXPECT_EQ(DWORD(mmioSeek(h, 0x7FFF0001, SEEK_CUR)), 0xFFFF0000u);
    EXPECT_EQ(mmioWrite(h, block.data(), 65536), -1);  // would end at 4 GiB
    EXPECT_EQ(mmioClose(h, 0), MMSYSERR_NOERROR);
}

TEST_F(Mmio, AFullDeviceFailsTheWriteThatReachesIt) {
    HMMIO h = Open("/dev/full", kWriteFlags);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mmioWrite(h, "small", 5), 5);  // still in the buffer
    EXPECT_EQ(mmioFlush(h, 0), MMIOERR_CANNOTWRITE);
    std::vector<char> block(MMIO_DEFAULTBUFFER);
    EXPECT_EQ(mmioWrite(h, block.data(), MMIO_DEFAULTBUFFER), -1);
    MMCKINFO chunk{};
    chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
    EXPECT_EQ(mmioCreateChunk(h, &chunk, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(mmioAscend(h, &chunk, 0), MMIOERR_CANNOTWRITE);
    // The bytes that never reached the device are not forgotten at the close.
    EXPECT_EQ(mmioClose(h, 0), MMIOERR_CANNOTWRITE);
}

TEST_F(Mmio, AFileSizeLimitFailsTheWritesBeyondIt) {
    const std::string path = dir.File("limited");
    auto results = testing_support::InChild([&] {
        testing_support::ChildResults r;
        if (!testing_support::LimitFileSize(20000)) return r;
        // Data written a kilobyte at a time: the flush that crosses the limit
        // fails the write that asked for it.
        HMMIO h = Open(path, kWriteFlags | MMIO_CREATE);
        std::vector<char> piece(1000, 'p');
        int written = 0;
        while (written < 40 && mmioWrite(h, piece.data(), 1000) == 1000) ++written;
        r.push_back(written);
        r.push_back(mmioClose(h, 0));

        // Everything fits in the buffer until the chunk is closed.
        h = Open(path + "2", kWriteFlags | MMIO_CREATE);
        MMCKINFO chunk{};
        chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
        testing_support::LimitFileSize(100);
        r.push_back(mmioCreateChunk(h, &chunk, 0));
        r.push_back(mmioWrite(h, piece.data(), 500));
        r.push_back(mmioAscend(h, &chunk, 0));
        r.push_back(mmioClose(h, 0));
        return r;
    });
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(results->size(), 6u);
    const auto& r = *results;
    EXPECT_GE(r[0], 20);  // the bytes up to the limit were taken
    EXPECT_LT(r[0], 40);
    EXPECT_EQ(r[1], static_cast<std::int64_t>(MMIOERR_CANNOTWRITE));
    EXPECT_EQ(testing_support::FileSize(path), 20000);
    EXPECT_EQ(r[2], MMSYSERR_NOERROR);
    EXPECT_EQ(r[3], 500);
    EXPECT_EQ(r[4], static_cast<std::int64_t>(MMIOERR_CANNOTWRITE));
    EXPECT_EQ(r[5], static_cast<std::int64_t>(MMIOERR_CANNOTWRITE));
}

// A conversion whose output path names its own source: the source is open to
// read and denies writing, so neither way of creating the output gets it.
TEST_F(Mmio, AnOpenSourceCannotBeRecreatedAsOutput) {
    const std::string path = dir.File("song.mp3");
    const Bytes content = Pattern(3000);
    testing_support::WriteBytes(path, content);
    HMMIO source = Open(path, kReadFlags);
    ASSERT_NE(source, nullptr);

    HANDLE create = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(create, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    for (DWORD flags : {kWriteFlags, kWriteFlags | MMIO_CREATE}) {
        MMIOINFO info{};
        EXPECT_EQ(mmioOpenA(const_cast<LPSTR>(path.c_str()), &info, flags), nullptr);
        EXPECT_EQ(info.wErrorRet, MMIOERR_SHARINGVIOLATION);
    }
    // Other readers that deny writing, as the size query is, still get in.
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(reader));

    char out[16];
    EXPECT_EQ(mmioSeek(source, 0, SEEK_END), 3000);
    EXPECT_EQ(mmioSeek(source, 0, SEEK_SET), 0);
    EXPECT_EQ(mmioRead(source, out, 16), 16);
    EXPECT_EQ(0, std::memcmp(out, content.data(), 16));
    EXPECT_EQ(mmioClose(source, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(ReadBytes(path), content);
}

}  // namespace
