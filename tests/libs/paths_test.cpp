/*
 * Tests the path helpers on plain strings, then the file helpers in a temporary directory tree:
 * existence, size, removal, reads at an offset, the refusal of anything but a regular file for
 * input, and directory listings.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "file_test_support.h"
#include "paths.h"
#include "string_test_support.h"

// Joining adds one slash unless the directory is empty or already ends in one; "c:" gets no
// special treatment.
TEST(Paths, SplittingAndJoining)
{
    struct Join {
        const char *directory, *name, *joined;
    } joins[] = {{"", "x", "x"}, {"dir", "x", "dir/x"}, {"dir/", "x", "dir/x"},
                 {"c:", "x", "c:/x"}, {"/", "x", "/x"}, {"a/b", "c/d", "a/b/c/d"}};
    for (const Join &j : joins)
        EXPECT_EQ(take(path_join(j.directory, j.name)), j.joined) << j.directory << " " << j.name;

    // Only '/' separates parts, and ':', ';', '>' and backslashes are ordinary characters. The
    // extension follows the last dot of the base name, so "x.tar.gz" gives "gz" and the dot in
    // "a.b/c" counts for nothing. A trailing slash leaves an empty base name.
    struct Split {
        const char *path, *dirname, *basename, *ext, *stripped;
    } splits[] = {
        {"/tools/bin", "/tools", "bin", "", "/tools/bin"},
        {"c:foo", "", "c:foo", "", "c:foo"},
        {"foo", "", "foo", "", "foo"},
        {"/foo", "/", "foo", "", "/foo"},
        {"/", "/", "", "", "/"},
        {"dir/prog.c", "dir", "prog.c", "c", "dir/prog"},
        {"a:b;c>d", "", "a:b;c>d", "", "a:b;c>d"},
        {"prog", "", "prog", "", "prog"},
        {".cfg", "", ".cfg", "", ".cfg"},
        {"a.b/c", "a.b", "c", "", "a.b/c"},
        {"x.tar.gz", "", "x.tar.gz", "gz", "x.tar"},
        {"dir/.hidden", "dir", ".hidden", "hidden", "dir/"},
        {"prog.", "", "prog.", "", "prog"},
        {"a\\b.c", "", "a\\b.c", "c", "a\\b"}, // a backslash is an ordinary character
        {"dir/sub/", "dir/sub", "", "", "dir/sub/"},
    };
    for (const Split &s : splits) {
        EXPECT_EQ(take(path_dirname(s.path)), s.dirname) << s.path;
        EXPECT_EQ(take(path_basename(s.path)), s.basename) << s.path;
        EXPECT_STREQ(path_ext(s.path), s.ext) << s.path;
        EXPECT_EQ(take(path_strip_ext(s.path)), s.stripped) << s.path;
        EXPECT_EQ(take(path_dup(s.path)), s.path);
    }
    const char *prog = "prog";
    EXPECT_EQ(path_ext(prog), prog + 4); // the terminator of the argument itself
}

TEST(Paths, FilesExistSizeAndRemove)
{
    TempTree dir;
    std::string file = dir.file("data.bin", "twelve bytes");
    EXPECT_EQ(file_exists(file.c_str()), 1);
    EXPECT_EQ(file_exists(dir.root.c_str()), 1); // a directory counts
    EXPECT_EQ(file_exists((dir.root + "/missing").c_str()), 0);

    FILE *in = fopen(file.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(file_size_of_stream(in), 12);
    fclose(in);

    EXPECT_EQ(file_remove(file.c_str()), 0);
    EXPECT_EQ(file_exists(file.c_str()), 0);
    // Removing a file that is already gone returns -1.
    EXPECT_EQ(file_remove(file.c_str()), -1);
}

TEST(Paths, ReadAtTakesExactlyTheBytesAskedFromTheOffset)
{
    TempTree dir;
    std::string name = dir.file("data.bin", "0123456789");
    const char *refusal;
    owned_file file(file_open_input(name.c_str(), &refusal));
    ASSERT_TRUE(file);
    // A read succeeds only when every requested byte lies in the file: 8 + 3 passes the 10-byte
    // end and fails. A read of zero bytes succeeds at any offset, even 20.
    struct Read {
        int64_t offset;
        size_t length;
        bool ok;
        const char *bytes;
    } reads[] = {{6, 4, true, "6789"}, {0, 3, true, "012"}, {8, 3, false, nullptr},
                 {10, 0, true, ""},    {20, 0, true, ""},   {20, 1, false, nullptr}};
    for (const Read &r : reads) {
        std::vector<unsigned char> bytes(r.length);
        EXPECT_EQ(file_read_at(file.get(), r.offset, &bytes), r.ok) << r.offset << " " << r.length;
        if (r.ok) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), r.bytes) << r.offset;
        }
    }
}

// Only a regular file is opened for input; a FIFO nobody writes to is refused at
// once instead of holding the open for good.
TEST(Paths, OnlyARegularFileIsOpenedForInputAndNothingWaits)
{
    TempTree dir;
    std::string file = dir.file("data.bin", "twelve bytes");
    std::string link = dir.path("link");
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    for (const std::string &readable : {file, link}) {
        // refusal starts as "unset", so a nullptr afterwards shows that success clears it. A
        // symbolic link to a regular file is followed.
        const char *refusal = "unset";
        FILE *in = file_open_input(readable.c_str(), &refusal);
        ASSERT_NE(in, nullptr) << readable;
        EXPECT_EQ(refusal, nullptr);
        char text[32] = {};
        EXPECT_EQ(fread(text, 1, sizeof text, in), 12u) << "reads as an ordinary stream";
        EXPECT_STREQ(text, "twelve bytes");
        fclose(in);
    }

    std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string to_fifo = dir.path("to-fifo");
    ASSERT_EQ(symlink(fifo.c_str(), to_fifo.c_str()), 0);
    // A FIFO, a link to a FIFO, a directory and /dev/null are all refused. The refusal is compared
    // with FILE_NOT_REGULAR as a pointer, so callers can test it by identity.
    for (const std::string &refused : {fifo, to_fifo, dir.root, std::string("/dev/null")}) {
        const char *refusal = nullptr;
        EXPECT_EQ(file_open_input(refused.c_str(), &refusal), nullptr) << refused;
        EXPECT_EQ(refusal, FILE_NOT_REGULAR) << refused;
        EXPECT_STREQ(FILE_NOT_REGULAR, "not a regular file");
    }

    const char *refusal = "unset";
    // A failed open leaves errno from the open, ENOENT here, and no refusal, which tells it apart
    // from a refused kind of file.
    errno = 0;
    EXPECT_EQ(file_open_input(dir.path("missing").c_str(), &refusal), nullptr);
    EXPECT_EQ(refusal, nullptr) << "a failed open is no refusal";
    EXPECT_EQ(errno, ENOENT);
}
TEST(Paths, DirListIsSortedWithDotAndWithoutDotDot)
{
    TempTree dir;
    for (const char *name : {"zeta", "Alpha", "332lib", "beta.info"})
        dir.file(name);
    ASSERT_EQ(mkdir((dir.root + "/sub").c_str(), 0755), 0);
    // Names sort by byte, with digits before uppercase and uppercase before lowercase. "." is
    // listed and ".." is not, and a missing path or a plain file gives an empty list.
    EXPECT_EQ(take_words(dir_list(dir.root.c_str())),
              (std::vector<std::string>{".", "332lib", "Alpha", "beta.info", "sub", "zeta"}));
    EXPECT_EQ(take_words(dir_list((dir.root + "/sub").c_str())), std::vector<std::string>{"."});
    EXPECT_EQ(take_words(dir_list((dir.root + "/missing").c_str())), std::vector<std::string>{});
    EXPECT_EQ(take_words(dir_list((dir.root + "/zeta").c_str())), std::vector<std::string>{});
}
