// Kernel file functions: dispositions, error codes of real faults, sharing,
// sizes and positions beyond 32 bits, reads and writes that the OS cuts short.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/live_objects_test.h"
#include "support/test_support.h"
#include "winapi/kernel.h"

namespace {

using testing_support::Bytes;
using testing_support::TempDir;

// Checks the Windows file calls against real files, devices and pipes of a Linux system, both for
// what they return and for the error code they leave behind. Most tests run a table of cases in a
// temporary folder that belongs to the fixture. GetLastError is read right after the call in
// question, because a later call may replace the code. Tests that give up rights or lower a limit
// do so in a child process, which hands its results back as a list of numbers for the parent to
// check.
constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

class KernelFiles : public testing_support::LiveObjectsTest {
protected:
    TempDir dir;

    // Fills in the arguments that do not vary here. The result may be INVALID_HANDLE_VALUE, and
    // closing the handle is up to the test.
    HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
        return CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // A file of `size` bytes whose blocks are not allocated.
    std::string Sparse(const std::string& name, off_t size) {
        // Lets the tests reach sizes around 4 GB without using that much disk space.
        std::string path = dir.File(name);
        EXPECT_TRUE(testing_support::WriteSparseFile(path, size));
        return path;
    }
};

TEST_F(KernelFiles, DispositionsCreateOpenAndTruncateAsTheirNamesSay) {
    struct Case {
        DWORD disposition;
        bool existsBefore;
        bool opens;
        DWORD error;             // last error after the call
        std::int64_t sizeAfter;  // -1: no file
    };
    // An existing file holds the 5 bytes of "hello", so a size of 5 means kept and 0 means emptied
    // or new. The two dispositions that accept either state report ERROR_ALREADY_EXISTS even
    // though the open succeeds.
    const Case cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, 0},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 5},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, 0},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, -1},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, 5},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, 0},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 5},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, -1},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.existsBefore);
        // All cases use the same name, so the file of the previous round is removed before the
        // starting state is set up.
        std::string path = dir.File("f");
        ::unlink(path.c_str());
        if (c.existsBefore) testing_support::WriteText(path, "hello");
        // A value that none of the cases expects. It shows that a successful open sets the last
        // error to ERROR_SUCCESS instead of leaving it alone.
        SetLastError(12345);
        HANDLE h = Open(path, kReadWrite, 0, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        // Checked after the handle is closed, and also when the open failed: CREATE_NEW on an
        // existing file must leave its 5 bytes alone.
        EXPECT_EQ(testing_support::FileSize(path), c.sizeAfter);
    }
}

TEST_F(KernelFiles, RealFaultsGiveThePlatformErrorCodes) {
    testing_support::WriteText(dir.File("plain"), "x");
    // 300 characters exceed the 255 bytes that Linux allows for one name in a path.
    const std::string longName = dir.File(std::string(300, 'n'));
    struct Case {
        const char* what;
        std::string path;
        DWORD access;
        DWORD disposition;
        DWORD error;
    };
    // The two codes for missing things differ in what is missing: the last part of the path, or a
    // folder on the way to it. A plain file used as a folder counts as the latter.
    const Case cases[] = {
        {"missing file", dir.File("absent"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {"missing folder", dir.File("nodir/f"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"create in missing folder", dir.File("nodir/f"), kReadWrite, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"file used as folder", dir.File("plain/f"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"folder opened to read", dir.path(), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"folder created over", dir.path(), kReadWrite, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {"name too long", longName, GENERIC_READ, OPEN_EXISTING, ERROR_FILENAME_EXCED_RANGE},
        {"empty path", "", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"truncate without write access", dir.File("plain"), GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
        {"unknown disposition", dir.File("plain"), GENERIC_READ, 9, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(Open(c.path, c.access, FILE_SHARE_READ, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Two of the refused calls named this file, one of them to truncate it, and its single byte
    // must still be there.
    EXPECT_EQ(testing_support::FileSize(dir.File("plain")), 1);

    struct DeleteCase {
        const char* what;
        std::string path;
        DWORD error;
    };
    const DeleteCase deletes[] = {
        {"missing file", dir.File("absent"), ERROR_FILE_NOT_FOUND},
        {"missing folder", dir.File("nodir/f"), ERROR_PATH_NOT_FOUND},
        {"folder", dir.path(), ERROR_ACCESS_DENIED},
    };
    for (const DeleteCase& c : deletes) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(DeleteFileA(c.path.c_str()));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(DeleteFileA(dir.File("plain").c_str()));
    EXPECT_FALSE(testing_support::FileExists(dir.File("plain")));
}

// Permission bits do not stop root, so the child gives up root first.
TEST_F(KernelFiles, UnreadableFileAndUnwritableFolderAreAccessDenied) {
    // The child needs to get into the folder after giving up root. Otherwise the refusals would
    // come from the temporary folder and not from the two entries under test.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    std::string locked = dir.File("locked");
    testing_support::WriteText(locked, "secret");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    std::string closedDir = dir.File("closed");
    // Can be read and entered but not written to, so creating a file in it is what fails.
    ASSERT_EQ(::mkdir(closedDir.c_str(), 0555), 0);

    // Rights once given up cannot be had back, so this happens in a child. Its findings are
    // returned as numbers and compared in the parent.
    auto results = testing_support::InChild([&] {
        // The marker -1 tells a child that could not drop its rights from one whose calls gave
        // wrong results.
        if (!testing_support::DropRoot()) return testing_support::ChildResults{-1};
        testing_support::ChildResults r;
        HANDLE h = CreateFileA(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        r.push_back(h == INVALID_HANDLE_VALUE);
        r.push_back(GetLastError());
        h = CreateFileA((closedDir + "/new").c_str(), kReadWrite, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        r.push_back(h == INVALID_HANDLE_VALUE);
        r.push_back(GetLastError());
        return r;
    });
    ASSERT_TRUE(results.has_value());
    ASSERT_NE((*results)[0], -1) << "could not give up root rights";
    EXPECT_EQ(*results, (testing_support::ChildResults{1, ERROR_ACCESS_DENIED, 1, ERROR_ACCESS_DENIED}));
}

TEST_F(KernelFiles, WritesTheDiskRefusesFailWithTheCountWritten) {
    // A full device takes nothing. Devices are not locked, so that any number
    // of users can write to one at a time.
    HANDLE full = Open("/dev/full", GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_NE(full, INVALID_HANDLE_VALUE);
    // A second writer with share mode 0 and CREATE_ALWAYS would be turned away from a regular file
    // in use; on a device both opens succeed.
    HANDLE again = Open("/dev/full", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(again));
    char block[100] = {};
    // Starts at 99 so that the 0 expected after the failure has to be stored by the call.
    DWORD written = 99;
    EXPECT_FALSE(WriteFile(full, block, sizeof block, &written, nullptr));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    EXPECT_TRUE(CloseHandle(full));

    // A file-size limit lets the file grow up to it and no further.
    std::string path = dir.File("limited");
    // The limit applies to the whole process and would hit later tests if it were set in this one.
    auto results = testing_support::InChild([&] {
        testing_support::ChildResults r;
        // An empty list cannot equal the five values expected below, so a limit that could not be
        // set fails the test.
        if (!testing_support::LimitFileSize(4096)) return r;
        HANDLE h = CreateFileA(path.c_str(), kReadWrite, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string data(10000, 'z');
        DWORD count = 0;
        // Of 10000 bytes 4096 fit. The call fails as a whole but still reports those 4096, so a
        // caller can tell how much is in the file.
        r.push_back(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &count, nullptr));
        r.push_back(count);
        r.push_back(GetLastError());
        // The file is now exactly at its limit, so not even one byte is taken and the count goes
        // to 0.
        r.push_back(WriteFile(h, data.data(), 1, &count, nullptr));
        r.push_back(count);
        CloseHandle(h);
        return r;
    });
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(*results, (testing_support::ChildResults{FALSE, 4096, ERROR_FILE_TOO_LARGE, FALSE, 0}));
    EXPECT_EQ(testing_support::FileSize(path), 4096);
}

TEST_F(KernelFiles, ReadWriteAndPositionRoundTrip) {
    std::string path = dir.File("rw");
    HANDLE h = Open(path, kReadWrite, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD count = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &count, nullptr));
    EXPECT_EQ(count, 10u);

    struct Case {
        LONG distance;
        DWORD method;
        DWORD result;
        DWORD error;  // checked when the result is INVALID_SET_FILE_POINTER
    };
    // The cases build on each other, starting at position 10 after the write: 3, then 5, then 9 as
    // one before the end. The refused move by -20 must leave 9 for the next case to find.
    const Case cases[] = {
        {3, FILE_BEGIN, 3, 0},
        {2, FILE_CURRENT, 5, 0},
        {-1, FILE_END, 9, 0},
        {-20, FILE_CURRENT, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},  // stays at 9
        {0, FILE_CURRENT, 9, 0},
        {100, FILE_BEGIN, 100, 0},  // past the end is allowed
        {-1, FILE_BEGIN, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
        {0, 7, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " from " << c.method);
        EXPECT_EQ(SetFilePointer(h, c.distance, nullptr, c.method), c.result);
        // The error is looked at for failed moves alone, which is why the successful cases can
        // have 0 there.
        if (c.result == INVALID_SET_FILE_POINTER) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }

    char buffer[16] = {};
    ASSERT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    // Asks for 16 bytes with 4 left before the end. That is a success with a smaller count, and at
    // the end itself a success with a count of 0.
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), "6789");
    EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(count, 0u);
    // Set to 7 to show that the high part is written even when it is 0.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 10u);
    EXPECT_EQ(high, 0u);
    EXPECT_TRUE(CloseHandle(h));

    // Each handle refuses what it was not opened for.
    HANDLE reader = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(reader));
    HANDLE writer = Open(path, GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_FALSE(ReadFile(writer, buffer, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(writer));

    // The null handle and the value of a failed open are refused alike, with an error code and no
    // crash.
    for (HANDLE bad : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
        EXPECT_FALSE(CloseHandle(bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST_F(KernelFiles, SizesAndPositionsBeyond32BitsUseTheHighPart) {
    // The size is 2^32 + 5, so its low half is 5 and its high half 1.
    HANDLE h = Open(Sparse("big", (std::int64_t{1} << 32) + 5), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(h, &high), 5u);
    EXPECT_EQ(high, 1u);

    // With a high part the two halves make one signed 64-bit distance.
    LONG moveHigh = -1;
    EXPECT_EQ(SetFilePointer(h, -2, &moveHigh, FILE_END), 3u);
    EXPECT_EQ(moveHigh, 1);
    // Without a high part the position must fit 32 bits, and does not move.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    moveHigh = 0;
    // Moving by nothing just reports the position. It is still 2^32 + 3, so the refused call above
    // has not moved it.
    EXPECT_EQ(SetFilePointer(h, 0, &moveHigh, FILE_CURRENT), 3u);
    EXPECT_EQ(moveHigh, 1);
    EXPECT_TRUE(CloseHandle(h));

    // A size whose low part equals the failure value is told apart by the
    // cleared last error.
    h = Open(Sparse("edge", 0xFFFFFFFF), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // Set to an error first, since what counts is that the successful call clears it. The returned
    // size alone looks just like a failure.
    SetLastError(ERROR_GEN_FAILURE);
    EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(KernelFiles, ShortReadsFromAPipeAreContinued) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Opening the /proc entry gives the handle a descriptor of its own, so the original read end
    // can be closed right away.
    HANDLE h = Open("/proc/self/fd/" + std::to_string(fds[0]), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    OPEN_EXISTING);
    ::close(fds[0]);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::thread writer([&] {
        ASSERT_EQ(::write(fds[1], "abcde", 5), 5);
        // The pause makes it likely that the reader gets the first 5 bytes alone and has to wait
        // for the others.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(::write(fds[1], "fghij", 5), 5);
        ::close(fds[1]);
    });
    char buffer[16] = {};
    DWORD count = 0;
    // A single read from the pipe may return 5 bytes. ReadFile has to go on until it has the 10
    // asked for or the data ends.
    EXPECT_TRUE(ReadFile(h, buffer, 10, &count, nullptr));
    EXPECT_EQ(std::string(buffer, count), "abcdefghij");
    // After the join the write end is closed, so the next read finds the end of the data and does
    // not wait for more.
    writer.join();
    EXPECT_TRUE(ReadFile(h, buffer, 10, &count, nullptr));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(KernelFiles, ConflictingShareModesFailWithoutTouchingTheFile) {
    struct Open_ {
        DWORD access;
        DWORD share;
    };
    struct Case {
        const char* what;
        Open_ first;
        Open_ second;
        DWORD disposition;  // of the second open
        bool conflict;
    };
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Opening with CREATE_ALWAYS or TRUNCATE_EXISTING counts as writing even with read access
    // alone, because it empties the file. Share mode 0 does not work the same both ways: a writer
    // with it gets in after a reader that shares all, while a reader with it keeps a second reader
    // out.
    const Case cases[] = {
        {"two readers that deny writing",
         {GENERIC_READ, FILE_SHARE_READ},
         {GENERIC_READ, FILE_SHARE_READ},
         OPEN_EXISTING,
         false},
        {"writer after a reader that denies writing",
         {GENERIC_READ, FILE_SHARE_READ},
         {kReadWrite, 0},
         CREATE_ALWAYS,
         true},
        {"sharing writer after a reader that denies writing",
         {GENERIC_READ, FILE_SHARE_READ},
         {GENERIC_WRITE, all},
         OPEN_EXISTING,
         true},
        {"truncation after a reader that denies writing",
         {GENERIC_READ, FILE_SHARE_READ},
         {GENERIC_WRITE, all},
         TRUNCATE_EXISTING,
         true},
        {"read-only re-creation after a reader that denies writing",
         {GENERIC_READ, FILE_SHARE_READ},
         {GENERIC_READ, FILE_SHARE_READ},
         CREATE_ALWAYS,
         true},
        {"writer after a reader that shares all", {GENERIC_READ, all}, {kReadWrite, 0}, OPEN_EXISTING, false},
        {"reader that denies writing after a writer",
         {GENERIC_WRITE, all},
         {GENERIC_READ, FILE_SHARE_READ},
         OPEN_EXISTING,
         true},
        {"reader after an exclusive reader", {GENERIC_READ, 0}, {GENERIC_READ, FILE_SHARE_READ}, OPEN_EXISTING, true},
        {"reader that shares all after a sharing writer",
         {GENERIC_WRITE, all},
         {GENERIC_READ, all},
         OPEN_EXISTING,
         false},
    };
    std::string path = dir.File("shared");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, as a successful second open may have emptied it in the round
        // before.
        testing_support::WriteText(path, "precious");
        HANDLE first = Open(path, c.first.access, c.first.share, OPEN_EXISTING);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(path, c.second.access, c.second.share, c.disposition);
        EXPECT_EQ(second == INVALID_HANDLE_VALUE, c.conflict);
        if (c.conflict) {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
            // The conflict must be found before the file is truncated; emptying it first and then
            // failing would lose the data of the first user.
            EXPECT_EQ(testing_support::ReadBytes(path), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
            // The file is not removed under its user either.
            EXPECT_FALSE(DeleteFileA(path.c_str()));
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        } else {
            EXPECT_TRUE(CloseHandle(second));
        }
        EXPECT_TRUE(CloseHandle(first));
        // Once the first open is gone, the second one is free to go ahead.
        second = Open(path, c.second.access, c.second.share, c.disposition);
        // The same arguments succeed now, which shows that the first handle was the obstacle and
        // that closing it released its claim.
        EXPECT_NE(second, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(CloseHandle(second));
    }
}

TEST_F(KernelFiles, LastErrorBelongsToEachThread) {
    SetLastError(ERROR_SHARING_VIOLATION);
    // Starts at 1, so the ERROR_SUCCESS expected below must really have been read in the new
    // thread.
    DWORD seen = 1;
    std::thread([&] { seen = GetLastError(); }).join();
    EXPECT_EQ(seen, ERROR_SUCCESS);
    // Neither starting the other thread nor its reading of its own value may disturb the value
    // here.
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

TEST_F(KernelFiles, InterlockedCountersAreAtomic) {
    LONG volatile counter = 0;
    EXPECT_EQ(InterlockedIncrement(&counter), 1);
    EXPECT_EQ(InterlockedDecrement(&counter), 0);
    EXPECT_EQ(InterlockedDecrement(&counter), -1);
    counter = 0;
    std::thread threads[4];
    for (auto& t : threads)
        t = std::thread([&] {
            // Each round adds 2 and takes away 1. Four threads with 100000 rounds each make
            // 400000, and an update lost between threads would show as a different total.
            for (int i = 0; i < 100000; ++i) {
                InterlockedIncrement(&counter);
                InterlockedIncrement(&counter);
                InterlockedDecrement(&counter);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 400000);
}

}  // namespace
