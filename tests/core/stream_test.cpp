// Memory and file streams: round trips, the reused count of full reads, short reads and the
// failures a reader can detect.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dl/stream.h"
#include "temp_files.h"

namespace DL::testing {
namespace {

namespace fs = std::filesystem;

// Byte i is 7i + 1 cut to eight bits, so sequence(6) is 1, 8, 15, 22, 29, 36. As 7 is odd, the
// pattern repeats only after 256 bytes, and a chunk that is dropped or shifted by less than that
// shows up in a comparison.
Bytes sequence(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The cast keeps the low eight bits: i = 37 gives 260, stored as 4.
        bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    return bytes;
}

// Reads `size` bytes with one call and returns the buffer.
Bytes read_bytes(KvFsStream& stream, unsigned size) {
    // The buffer starts as zeros and the returned count is dropped, so a short read cannot be seen
    // from the result's size. Callers compare the contents or ask read_failed().
    Bytes buffer(size);
    unsigned count = size;
    stream.read(buffer.data(), &count);
    return buffer;
}

// The same behaviour is asked of every kind of stream.
enum class Kind { memory, memory_from_bytes, file };

// Serves both failure messages and the names of the test instances, so the strings must be
// distinct and hold only characters GoogleTest accepts in a test name.
std::string kind_name(Kind kind) {
    switch (kind) {
        case Kind::memory:
            return "Memory";
        case Kind::memory_from_bytes:
            return "MemoryFromBytes";
        case Kind::file:
            return "File";
    }
    // Reached only by a value outside the enumeration. With no default case in the switch, a
    // compiler can warn when a new Kind is not handled.
    return "Unknown";
}

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Kind.
void PrintTo(Kind kind, std::ostream* os) {
    *os << kind_name(kind);
}

// Each TEST_P body runs once for every Kind. The bodies get their stream from written() and use
// only the KvFsStream interface, so one expectation covers all three.
class StreamTest : public ::testing::TestWithParam<Kind> {
protected:
    // A stream to read back what `write` wrote through the stream interface.
    std::unique_ptr<KvFsStream> written(void (*write)(KvFsStream&)) {
        // `write` is a plain function pointer: a free function such as write_six or a lambda
        // without captures fits, a capturing lambda does not.
        switch (GetParam()) {
            case Kind::memory: {
                // The stream that was written is also the one read; its read position is still at
                // the first byte because writing does not move it.
                auto stream = std::make_unique<KvFsMemoryStream>();
                write(*stream);
                return stream;
            }
            case Kind::memory_from_bytes: {
                // The writer is gone when this case returns, so the returned stream must hold its
                // own copy of the bytes.
                KvFsMemoryStream writer;
                write(writer);
                return std::make_unique<KvFsMemoryStream>(writer.bytes().data(),
                                                          writer.bytes().size());
            }
            case Kind::file: {
                const fs::path path = m_folder.path() / "stream.bin";
                {
                    // The writer has its own block so that it is closed before the reader opens
                    // the same path; bytes still buffered in it could otherwise be absent from the
                    // file.
                    KvFsFileStream writer(path.string(), KvFsFileStream::Mode::write);
                    EXPECT_TRUE(writer.is_open());
                    write(writer);
                    // Closed by hand because close() reports its result, which a destructor cannot
                    // return.
                    EXPECT_TRUE(writer.close());
                }
                auto reader =
                    std::make_unique<KvFsFileStream>(path.string(), KvFsFileStream::Mode::read);
                // An EXPECT and not an ASSERT: a fatal assertion returns without a value, which
                // this function's return type does not allow.
                EXPECT_TRUE(reader->is_open());
                return reader;
            }
        }
        // Tests check the result with ASSERT_TRUE(stream) before use, so a null ends the test
        // there and is not dereferenced.
        return nullptr;
    }

private:
    // A member of the fixture, so the folder outlives the stream a test body holds in a local
    // variable.
    TempFolder m_folder;
};

// Six bytes: one 32-bit word and two more.
void write_six(KvFsStream& stream) {
    // The values are 1, 8, 15, 22, 29, 36; a first read of four bytes leaves 29 and 36.
    const Bytes bytes = sequence(6);
    stream.write(bytes.data(), 6);
}

// Writes chunks of 4, 13, 1000 and 4 bytes and reads chunks of 4, 13, 600 and 404, so the last
// read crosses from one write into the next.
TEST_P(StreamTest, RoundTripInOtherChunks) {
    auto stream = written([](KvFsStream& s) {
        const std::uint32_t word = 0x11223344u;
        s.write(&word, 4);
        s.write("thirteen char", 13);
        const Bytes block = sequence(1000);
        s.write(block.data(), 1000);
        const std::int32_t negative = -2;
        s.write(&negative, 4);
    });
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->readable_bytes(), 4u + 13u + 1000u + 4u);

    // Read back across the boundaries of the writes.
    std::uint32_t word = 0;
    unsigned count = 4;
    stream->read(&word, &count);
    EXPECT_EQ(word, 0x11223344u);
    // One byte more than the text: 13 characters were written without their terminator, and the
    // zeroed last byte supplies it for EXPECT_STREQ.
    char text[14] = {};
    count = 13;
    stream->read(text, &count);
    EXPECT_STREQ(text, "thirteen char");
    const Bytes block = sequence(1000);
    EXPECT_EQ(read_bytes(*stream, 600), Bytes(block.begin(), block.begin() + 600));
    // 1021 bytes less 4, 13 and 600 leaves 404: the last 400 of the block and the four of the
    // negative number.
    EXPECT_EQ(stream->readable_bytes(), 404u);
    Bytes rest = read_bytes(*stream, 404);
    EXPECT_EQ(Bytes(rest.begin(), rest.begin() + 400), Bytes(block.begin() + 600, block.end()));
    std::int32_t negative = 0;
    // Copied out with memcpy because the number lies inside a byte buffer, where reading it
    // through an int32 pointer would break the aliasing rules.
    std::memcpy(&negative, rest.data() + 400, 4);
    EXPECT_EQ(negative, -2);

    EXPECT_EQ(stream->readable_bytes(), 0u);
    EXPECT_FALSE(stream->read_failed());
}

// The count is both the request and the answer. If a full read changed it, every later read using
// the same variable would ask for the wrong size.
TEST_P(StreamTest, FullReadsLeaveTheCountUnchanged) {
    auto stream = written([](KvFsStream& s) {
        for (std::uint32_t word = 100; word < 105; ++word) {
            s.write(&word, 4);
        }
    });
    ASSERT_TRUE(stream);
    unsigned count = 4;  // set once, as the reader of a record header does
    for (std::uint32_t expected = 100; expected < 105; ++expected) {
        SCOPED_TRACE(::testing::Message() << "word " << expected);
        std::uint32_t word = 0;
        stream->read(&word, &count);
        EXPECT_EQ(count, 4u);
        EXPECT_EQ(word, expected);
    }
    EXPECT_FALSE(stream->read_failed());
}

// Six bytes are read in fours: the first read is full, the second finds two, the third none.
TEST_P(StreamTest, ShortReadCopiesWhatIsLeftAndZeroFills) {
    auto stream = written(write_six);
    ASSERT_TRUE(stream);
    unsigned count = 4;
    unsigned char buffer[4];
    stream->read(buffer, &count);
    EXPECT_EQ(count, 4u);
    EXPECT_FALSE(stream->read_failed());
    EXPECT_EQ(stream->readable_bytes(), 2u);

    // Filled with 0xAA so that zeros found afterwards must have been put there by the read.
    std::memset(buffer, 0xAA, sizeof buffer);
    // `count` still holds 4 from the full read and comes back as 2.
    stream->read(buffer, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(stream->read_failed());
    const Bytes six = sequence(6);
    EXPECT_EQ(buffer[0], six[4]);
    EXPECT_EQ(buffer[1], six[5]);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(stream->readable_bytes(), 0u);

    // Past the end nothing is copied and the whole buffer is zeroed.
    count = 4;
    // The count was set back to 4 just before, since the short read had left 2 in it and would
    // have shrunk this request.
    std::memset(buffer, 0xAA, sizeof buffer);
    stream->read(buffer, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes(4, 0));
    EXPECT_TRUE(stream->read_failed());
}

TEST_P(StreamTest, ReadingExactlyToTheEndIsNoFailure) {
    auto stream = written(write_six);
    ASSERT_TRUE(stream);
    EXPECT_EQ(read_bytes(*stream, 6), sequence(6));
    EXPECT_FALSE(stream->read_failed());
    // At the end of the stream a request for nothing is still met in full, so it must not count as
    // a short read.
    unsigned count = 0;
    stream->read(nullptr, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(stream->read_failed());
}

// Regression: an empty write or read with a null buffer handed null to the C file functions.
TEST_P(StreamTest, EmptyTransfersMayUseANullBuffer) {
    // The empty writes stand before and after the real one, so they are tried on a fresh stream
    // and on one that holds data.
    auto stream = written([](KvFsStream& s) {
        s.write(nullptr, 0);
        write_six(s);
        s.write(nullptr, 0);
    });
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->readable_bytes(), 6u);
    unsigned count = 0;
    stream->read(nullptr, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(stream->read_failed());
    EXPECT_EQ(read_bytes(*stream, 6), sequence(6));
    EXPECT_FALSE(stream->read_failed());
    EXPECT_FALSE(stream->write_failed());
}

TEST_P(StreamTest, ReadingAnEmptyStreamFails) {
    auto stream = written([](KvFsStream&) {});
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->readable_bytes(), 0u);
    // All bits are set beforehand, so the zero expected below proves that the failed read cleared
    // the variable.
    std::uint32_t word = 0xFFFFFFFFu;
    unsigned count = 4;
    stream->read(&word, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(word, 0u);
    EXPECT_TRUE(stream->read_failed());
}

TEST_P(StreamTest, ClearFailuresResetsTheMarks) {
    auto stream = written(write_six);
    ASSERT_TRUE(stream);
    // Ten bytes asked of six raise the read mark. No write fails here, so the write mark is only
    // checked to be clear.
    unsigned count = 10;
    unsigned char buffer[10];
    stream->read(buffer, &count);
    ASSERT_TRUE(stream->read_failed());
    stream->clear_failures();
    EXPECT_FALSE(stream->read_failed());
    EXPECT_FALSE(stream->write_failed());
}

INSTANTIATE_TEST_SUITE_P(Kinds, StreamTest,
                         ::testing::Values(Kind::memory, Kind::memory_from_bytes, Kind::file),
                         [](const ::testing::TestParamInfo<Kind>& param) {
                             // The name becomes the last part of the test's name, as in
                             // Kinds/StreamTest.ReadingAnEmptyStreamFails/File.
                             return kind_name(param.param);
                         });

TEST(MemoryStreamTest, BytesAreTheWritesInOrder) {
    KvFsMemoryStream stream;
    stream.write("ab", 2);
    stream.write("", 0);
    stream.write("cde", 3);
    EXPECT_EQ(stream.bytes(), (Bytes{'a', 'b', 'c', 'd', 'e'}));
    // Writing appends at the end and leaves the read position alone.
    EXPECT_EQ(stream.read_position(), 0u);
    EXPECT_FALSE(stream.write_failed());
}

TEST(MemoryStreamTest, ConstructedStreamCopiesItsInput) {
    Bytes input = sequence(8);
    KvFsMemoryStream stream(input.data(), input.size());
    // Overwrites the source after construction; a stream that only pointed at it would now read
    // eight zeros.
    input.assign(8, 0);
    EXPECT_EQ(read_bytes(stream, 8), sequence(8));
}

TEST(MemoryStreamTest, ConstructedFromNothing) {
    KvFsMemoryStream stream(nullptr, 0);
    EXPECT_EQ(stream.readable_bytes(), 0u);
    EXPECT_FALSE(stream.read_failed());
}

TEST(MemoryStreamTest, RewindReadsAgainAndWritesAfterReadingBecomeReadable) {
    KvFsMemoryStream stream;
    write_six(stream);
    unsigned count = 4;
    std::uint32_t word = 0;
    stream.read(&word, &count);
    EXPECT_EQ(stream.read_position(), 4u);
    EXPECT_EQ(stream.readable_bytes(), 2u);

    // Four of six bytes are read, so two remain, and these two make four. The next read spans old
    // and new data: 29, 36, 'x', 'y'.
    stream.write("xy", 2);
    EXPECT_EQ(stream.readable_bytes(), 4u);
    unsigned char tail[4];
    stream.read(tail, &count);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(tail[2], 'x');
    EXPECT_EQ(tail[3], 'y');

    stream.rewind();
    EXPECT_EQ(stream.read_position(), 0u);
    EXPECT_EQ(stream.readable_bytes(), 8u);
    std::uint32_t again = 0;
    stream.read(&again, &count);
    // After the rewind the same first four bytes come back, though the stream has grown to eight.
    EXPECT_EQ(again, word);
    EXPECT_FALSE(stream.read_failed());
}

class FileStreamTest : public ::testing::Test {
protected:
    // Only builds a name inside the test's folder; nothing is created, so a test can also ask for
    // a file that does not exist.
    std::string path(const char* name) const { return (m_folder.path() / name).string(); }

private:
    TempFolder m_folder;
};

TEST_F(FileStreamTest, WrittenBytesLandInTheFile) {
    const std::string file = path("out.bin");
    KvFsFileStream stream(file, KvFsFileStream::Mode::write);
    ASSERT_TRUE(stream.is_open());
    const Bytes bytes = sequence(300);
    stream.write(bytes.data(), 100);
    stream.write(bytes.data() + 100, 200);
    EXPECT_FALSE(stream.write_failed());
    EXPECT_TRUE(stream.close());
    EXPECT_FALSE(stream.is_open());
    // Compared only after close(), when all that was written has to be in the file.
    EXPECT_EQ(file_contents(file), bytes);
    // Closing again changes nothing.
    EXPECT_TRUE(stream.close());
}

TEST_F(FileStreamTest, DestroyingTheStreamClosesIt) {
    const std::string file = path("out.bin");
    {
        // The inner block destroys the stream before the file is read back.
        KvFsFileStream stream(file, KvFsFileStream::Mode::write);
        stream.write("destroyed", 9);
    }
    EXPECT_EQ(file_contents(file), (Bytes{'d', 'e', 's', 't', 'r', 'o', 'y', 'e', 'd'}));
}

TEST_F(FileStreamTest, OpeningForWriteTruncates) {
    const std::string file = path("old.bin");
    // The old file is longer than the new text, so without truncation 47 old bytes would follow
    // "new".
    write_file(file, sequence(50));
    {
        KvFsFileStream stream(file, KvFsFileStream::Mode::write);
        ASSERT_TRUE(stream.is_open());
        stream.write("new", 3);
    }
    EXPECT_EQ(file_contents(file), (Bytes{'n', 'e', 'w'}));
}

TEST_F(FileStreamTest, ReadableBytesCountsDownFromTheFileSize) {
    const std::string file = path("in.bin");
    write_file(file, sequence(10));
    KvFsFileStream stream(file, KvFsFileStream::Mode::read);
    ASSERT_TRUE(stream.is_open());
    EXPECT_EQ(stream.readable_bytes(), 10u);
    unsigned count = 4;
    unsigned char buffer[4];
    stream.read(buffer, &count);
    EXPECT_EQ(stream.readable_bytes(), 6u);
    stream.read(buffer, &count);
    // Ten bytes in steps of four are read as 4, 4 and 2, so this third read is the short one.
    stream.read(buffer, &count);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(stream.readable_bytes(), 0u);
}

TEST_F(FileStreamTest, MissingFileCannotBeRead) {
    KvFsFileStream stream(path("missing.bin"), KvFsFileStream::Mode::read);
    EXPECT_FALSE(stream.is_open());
    EXPECT_EQ(stream.readable_bytes(), 0u);
    // Reading a stream that never opened is expected to act like reading past the end: count zero,
    // buffer zeroed, read mark set.
    std::uint32_t word = 0xFFFFFFFFu;
    unsigned count = 4;
    stream.read(&word, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(word, 0u);
    EXPECT_TRUE(stream.read_failed());
}

TEST_F(FileStreamTest, FileInAMissingFolderCannotBeWritten) {
    KvFsFileStream stream(path("no/such/folder/out.bin"), KvFsFileStream::Mode::write);
    EXPECT_FALSE(stream.is_open());
    stream.write("x", 1);
    EXPECT_TRUE(stream.write_failed());
    // The failed open and write show in the result of close(), so a caller that checks only there
    // still learns of them.
    EXPECT_FALSE(stream.close());
}

TEST_F(FileStreamTest, WritingToAReadStreamFails) {
    const std::string file = path("in.bin");
    write_file(file, sequence(8));
    {
        KvFsFileStream stream(file, KvFsFileStream::Mode::read);
        ASSERT_TRUE(stream.is_open());
        stream.write("zz", 2);
        EXPECT_TRUE(stream.write_failed());
        // The stream still reads what the file holds.
        unsigned count = 8;
        Bytes buffer(8);
        stream.read(buffer.data(), &count);
        EXPECT_EQ(count, 8u);
        EXPECT_EQ(buffer, sequence(8));
        // Expected false though every read succeeded: the refused write is still remembered when
        // the stream closes.
        EXPECT_FALSE(stream.close());
    }
    EXPECT_EQ(file_contents(file), sequence(8));
}

TEST_F(FileStreamTest, ReadingFromAWriteStreamFails) {
    KvFsFileStream stream(path("out.bin"), KvFsFileStream::Mode::write);
    ASSERT_TRUE(stream.is_open());
    stream.write("abcd", 4);
    EXPECT_EQ(stream.readable_bytes(), 0u);
    unsigned char buffer[4] = {1, 2, 3, 4};
    unsigned count = 4;
    stream.read(buffer, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes(4, 0));
    EXPECT_TRUE(stream.read_failed());
    // The two marks are separate: the failed read does not spoil the state of the write that
    // worked.
    EXPECT_FALSE(stream.write_failed());
}

}  // namespace
}  // namespace DL::testing
