// attrfs_bench.cpp - the cost of reading metafiles: reads every file of a tree of 10,000 documents (each
// with one user field) to its end, as `cat` would, through an attrfs mount over the collection and
// through the plain pass-through FUSE peer (fuse_passthrough_peer) mounted over the same host tree with
// the same options.
//
// Runs as root inside the sandbox. Each way is read once to warm the caches, then the two alternate
// (bench_alternate.h); the last line holds their medians in seconds: "ATTRFS PASSTHROUGH".
#include "bench_alternate.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kCol = "/vemk_collections/c1";
const std::string kTree = kCol + "/bench";
const int kDirs = 100;
const int kFilesPerDir = 100;
const int kRuns = 9; // each way: a run takes about a second, and a burst of load moves only a few

bool make_tree(std::vector<std::string> *paths)
{
    if (mkdir(kTree.c_str(), 0755) != 0)
        return false;
    for (int d = 0; d < kDirs; d++) {
        std::string dir = kTree + "/d" + std::to_string(d);
        if (mkdir(dir.c_str(), 0755) != 0)
            return false;
        for (int f = 0; f < kFilesPerDir; f++) {
            std::string path = dir + "/f" + std::to_string(f);
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0)
                return false;
            bool ok = write(fd, "document\n", 9) == 9;
            close(fd);
            std::string author = "author " + std::to_string(f);
            if (!ok || setxattr(path.c_str(), "user._USER_author_", author.data(), author.size(), 0) != 0)
                return false;
            paths->push_back(path);
        }
    }
    return true;
}

// Starts a FUSE daemon in the foreground on mnt; its pid once the mount is there, or -1.
pid_t mount_fs(const std::vector<std::string> &argv, const std::string &mnt)
{
    mkdir(mnt.c_str(), 0755);
    struct stat before;
    stat(mnt.c_str(), &before);
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    for (int i = 0; i < 400; i++) {
        struct stat st;
        if (stat(mnt.c_str(), &st) == 0 && st.st_dev != before.st_dev)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return -1;
}

void unmount_fs(const std::string &mnt, pid_t pid)
{
    umount(mnt.c_str());
    waitpid(pid, nullptr, 0);
}

// Reads every file below prefix to its end; the time taken, or -1 when a read fails.
double read_all(const std::string &prefix, const std::vector<std::string> &paths)
{
    char buf[65536];
    double start = bench::now();
    for (const std::string &path : paths) {
        int fd = open((prefix + path).c_str(), O_RDONLY);
        if (fd < 0)
            return -1;
        ssize_t n;
        size_t total = 0;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            total += static_cast<size_t>(n);
        close(fd);
        if (n < 0 || total == 0)
            return -1;
    }
    return bench::now() - start;
}

} // namespace

int main()
{
    std::vector<std::string> paths;
    if (!make_tree(&paths)) {
        perror("attrfs_bench: cannot make the tree");
        return 1;
    }
    const std::string mf = "/tmp/mf", px = "/tmp/px";
    pid_t attrfs = mount_fs({"/opt/osprel/vemk/bin/attrfs", mf, "-f", "-o", "colmnt=" + kCol + ",allow_other"}, mf);
    pid_t peer = mount_fs({PASSTHROUGH_PROGRAM, "/", px, "-f", "-o", "allow_other"}, px);
    if (attrfs < 0 || peer < 0) {
        fprintf(stderr, "attrfs_bench: cannot mount\n");
        return 1;
    }
    bench::Medians m{-1, -1};
    if (read_all(mf, paths) >= 0 && read_all(px, paths) >= 0)
        m = bench::alternate([&] { return read_all(mf, paths); }, [&] { return read_all(px, paths); }, kRuns);
    unmount_fs(mf, attrfs);
    unmount_fs(px, peer);
    if (!m.ok()) {
        fprintf(stderr, "attrfs_bench: a read failed\n");
        return 1;
    }
    printf("reading %zu metafiles: attrfs %.3f s, pass-through %.3f s\n", paths.size(), m.ours, m.peer);
    bench::print_medians(m);
    return 0;
}
