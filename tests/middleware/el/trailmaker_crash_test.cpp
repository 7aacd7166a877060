// trailmaker killed (SIGKILL, with what it started) during its rotation, in its sanitiser, right after its
// checkpoints and at random points of its conversions, and run again until a run completes, while two writers
// append user messages to the live raw log all the while: every event reaches the audit log, the change file,
// the deletions file and, re-queued, the live raw log exactly once, and so does every writer's message. Kept
// apart from trailmaker_test so that the two run side by side.
#include "raw_log_reader.h"
#include "trailmaker_env.h"
#include "vemk_audit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <thread>

using namespace tm_env;

namespace {

const std::string kAlog = kC2 + "/audit/crash.log";
const std::string kClog = "/tmp/clog";
const std::string kDlog = "/tmp/dlog";
// Long names (a few directories deep), so that a few thousand events fill the 4 MiB audit-log cache several
// times.
const std::string kDir = std::string(250, 'p');
const std::string kData = kC2 + "/data/" + kDir + "/" + kDir + "/" + kDir + "/" + kDir + "/" + kDir + "/" + kDir +
                          "/" + kDir + "/" + kDir + "/" + kDir + "/" + kDir + "/";
constexpr int kEventsPerRound = 3000;
constexpr int kKillsWanted = 20;
constexpr int kKillsPerRound = 8;
const std::string kWriterStop = "/tmp/writers.stop";
const char kWriterPrefix[] = "writer=";
// A writer's pause between two messages: about a hundred messages a second from the two together.
constexpr useconds_t kWriterPause = 20000;
// How long a kill in the sanitiser waits for the sanitiser's call: a bound against a hang only.
constexpr std::chrono::seconds kPatience{120};

std::string head(int serial) { return "msg=audit(1700000000.000:" + std::to_string(serial) + "): "; }

std::string kernel_event(int serial, const std::string &call, const std::string &name)
{
    const std::string h = head(serial);
    return "type=SYSCALL " + h + "arch=c000003e " + call +
           " a0=0 a2=0 a3=0 items=1 ppid=1 pid=321 auid=0 uid=0 gid=0 euid=0 suid=0 fsuid=0 egid=0 sgid=0 fsgid=0 "
           "tty=pts0 ses=1 comm=\"cat\" exe=\"/usr/bin/cat\" key=(null)\ntype=CWD " + h + "cwd=\"/\"\ntype=PATH " + h +
           "item=0 name=\"" + name + "\" inode=5 dev=08:01 mode=0100644 ouid=0 ogid=0\n";
}

// What a round's events must give, each exactly once. Names are kept without kData.
struct Expected {
    std::vector<std::string> alog;    // field 4 of the audit-log lines
    std::vector<std::string> clog;    // names in the change file
    std::vector<std::string> dlog;    // names in the deletions file
    std::vector<std::string> requeue; // names of re-queue messages in the live raw log
};

// A name found in an output, without kData.
std::string short_name(const std::string &name)
{
    return name.compare(0, kData.size(), kData) == 0 ? name.substr(kData.size()) : name;
}

bool write_all(int fd, const std::string &bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Appends records to the live raw log as the audit library does: holding the log's lock (an open file
// description's whole-file write lock) on the file that the name still names once the lock is held, so that
// neither a writer's record nor a rotation comes between them.
void append_locked(const std::string &records)
{
    for (;;) {
        const int fd = open(live_log(kC2).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << strerror(errno);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        int rc;
        while ((rc = fcntl(fd, F_OFD_SETLKW, &whole)) != 0 && errno == EINTR) {
        }
        struct stat held {}, named {};
        if (rc == 0 && fstat(fd, &held) == 0 && stat(live_log(kC2).c_str(), &named) == 0 &&
            held.st_ino == named.st_ino) {
            const bool ok = write_all(fd, (held.st_size == 0 ? "### Audit Log Start ###\n" : "") + records);
            close(fd);
            ASSERT_TRUE(ok) << strerror(errno);
            return;
        }
        close(fd);
    }
}

// Appends events first..first+count-1 to the live raw log: user messages (audit log), unlinks (audit log and
// deletions file), failed opens (audit log), explicit commits of existing files (audit log and change file)
// and opens of files changed just now (audit log and a re-queue message).
void append_events(int first, int count, Expected *e)
{
    std::string records;
    for (int i = first; i < first + count; i++) {
        const std::string key = std::to_string(i);
        const std::string name = kData + key;
        if (i % 4 == 0) {
            const std::string text = "event=" + std::to_string(i);
            records += "type=USER " + head(i) + "pid=9 uid=0 auid=0 ses=1 msg='" + text +
                       ": exe=\"/usr/bin/x\" hostname=? addr=? terminal=? res=success'\n";
            e->alog.push_back(text);
        } else if (i % 4 == 2) {
            records += kernel_event(i, "syscall=2 success=no exit=-2 a1=0", name);
            e->alog.push_back(key);
        } else if (i % 400 == 3 || i % 400 == 7) {
            write_file(name, "x");
            const bool commit = i % 400 == 3;
            records += kernel_event(i, commit ? "syscall=90 success=yes exit=0 a1=124" : "syscall=2 success=yes exit=3 a1=0",
                                    name);
            e->alog.push_back(key);
            (commit ? e->clog : e->requeue).push_back(key);
        } else {
            records += kernel_event(i, "syscall=87 success=yes exit=0 a1=0", name);
            e->alog.push_back(key);
            e->dlog.push_back(key);
        }
    }
    append_locked(records);
}

// A writer: a process that sends user messages "writer=<name>-<n>" (n from 1) into the live raw log through
// the audit library until kWriterStop exists, then leaves the number it sent in /tmp/writer.<name>.
pid_t start_writer(const std::string &name)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int channel = audit_open();
    int sent = 0;
    while (!exists(kWriterStop)) {
        const std::string text = kWriterPrefix + name + "-" + std::to_string(sent + 1);
        if (audit_log_user_message(channel, AUDIT_USER, text.c_str(), nullptr, nullptr, nullptr,
                                   live_log(kC2).c_str(), 1) <= 0)
            _exit(1);
        sent++;
        usleep(kWriterPause);
    }
    audit_close(channel);
    write_file("/tmp/writer." + name, std::to_string(sent));
    _exit(0);
}

// Two writers, "a" and "b", from construction until stop(), or until destruction when a failed assertion
// ends the test first. Owned by the test's thread.
class Writers {
public:
    Writers()
    {
        for (const char *name : {"a", "b"})
            writers_.emplace_back(name, start_writer(name));
    }
    Writers(const Writers &) = delete;
    Writers &operator=(const Writers &) = delete;
    ~Writers() { stop(); }

    // Stops the writers and waits for them; the messages each has sent, in the form of the audit log's keys.
    std::vector<std::string> stop()
    {
        write_file(kWriterStop, "");
        std::vector<std::string> sent;
        for (const auto &[name, pid] : writers_) {
            int status = 0;
            EXPECT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << name << ": " << status;
            const int count = atoi(read_file("/tmp/writer." + name).c_str());
            EXPECT_GT(count, 0) << name;
            for (int n = 1; n <= count; n++)
                sent.push_back(kWriterPrefix + name + "-" + std::to_string(n));
        }
        writers_.clear();
        return sent;
    }

private:
    std::vector<std::pair<std::string, pid_t>> writers_;
};

// The keys that are not a writer's.
std::vector<std::string> without_writers(const std::vector<std::string> &keys)
{
    std::vector<std::string> kept;
    for (const std::string &key : keys) {
        if (key.compare(0, sizeof kWriterPrefix - 1, kWriterPrefix) != 0)
            kept.push_back(key);
    }
    return kept;
}

// Each expected key exactly once among the keys found, and nothing else.
void expect_once(const std::vector<std::string> &expected, const std::vector<std::string> &found, const char *what)
{
    std::map<std::string, int> counts;
    for (const std::string &key : found)
        counts[key]++;
    size_t wrong = 0;
    for (const std::string &key : expected) {
        if (counts[key] != 1 && wrong++ < 5)
            ADD_FAILURE() << what << ": " << key << " found " << counts[key] << " times";
    }
    for (const std::string &key : expected)
        counts.erase(key);
    for (const auto &[key, count] : counts)
        ADD_FAILURE() << what << ": unexpected " << key << " found " << count << " times";
    EXPECT_EQ(wrong, 0u) << what;
    EXPECT_EQ(found.size(), expected.size()) << what;
}

// The piece of each of text's records (each ended by `end`) that follows the first `from` and ends before the
// next `to` (with `to` empty: the record's end).
std::vector<std::string> keys(const std::string &text, char end, const std::string &from, const std::string &to)
{
    std::vector<std::string> found;
    for (size_t start = 0; start < text.size();) {
        size_t stop = text.find(end, start);
        stop = stop == std::string::npos ? text.size() : stop;
        const std::string record = text.substr(start, stop - start);
        size_t a = record.find(from);
        size_t b = a == std::string::npos ? a : to.empty() ? record.size() : record.find(to, a + from.size());
        found.push_back(short_name(b == std::string::npos ? record : record.substr(a + from.size(), b - a - from.size())));
        start = stop + 1;
    }
    return found;
}

// Field 4 of each audit-log line from byte `from` on: the file name or the user message's text.
std::vector<std::string> audit_keys(size_t from)
{
    std::vector<std::string> found;
    std::ifstream in(kAlog, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    const std::string added((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string &line : keys(added, '\n', "", "")) {
        size_t at = 0;
        for (int field = 0; field < 3 && at != std::string::npos; field++)
            at = line.find("\", \"", at == 0 ? 0 : at + 1);
        size_t stop = at == std::string::npos ? at : line.find("\", ", at + 4);
        found.push_back(short_name(stop == std::string::npos ? line : line.substr(at + 4, stop - at - 4)));
    }
    return found;
}

std::vector<std::string> requeued_names()
{
    std::string texts;
    for (const std::string &text : user_texts(live_log(kC2))) {
        if (text.find(" timeout not expired") != std::string::npos)
            texts += text + "\n";
    }
    return keys(texts, '\n', "!", " timeout not expired");
}

pid_t start_trailmaker(const std::vector<std::string> &env = {})
{
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        for (const std::string &setting : env)
            putenv(const_cast<char *>(setting.c_str()));
        execl(kTrailmaker.c_str(), kTrailmaker.c_str(), "-m", kC2.c_str(), "-a", kAlog.c_str(), "-c", kClog.c_str(),
              "-d", kDlog.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

// The identity of the resume file's current version; 0 while there is none.
ino_t resume_file_version()
{
    struct stat st;
    return stat((rotated_log(kC2) + ".resume").c_str(), &st) == 0 ? st.st_ino : 0;
}

// The resume file records the rotated log converted whole and its last block written: the next run rotates.
bool finished()
{
    const std::string header = read_file(rotated_log(kC2) + ".resume");
    return header.find(" complete=1 ") != std::string::npos && header.find(" block=0\n") != std::string::npos;
}

// The rotated log that holds the event `last_serial` is finished.
bool finished_with(int last_serial)
{
    return finished() && read_file(rotated_log(kC2)).find(head(last_serial)) != std::string::npos;
}

// Kills the run, and what it started, either after `delay` or once it has replaced its resume file `checkpoints`
// times (so that the kill falls into the writing of a checkpoint's audit-log block or just after it).
void kill_run(pid_t pid, std::chrono::microseconds delay, int checkpoints)
{
    const auto until = std::chrono::steady_clock::now() + delay;
    ino_t version = resume_file_version();
    while (!exited(pid)) {
        if (checkpoints == 0 && std::chrono::steady_clock::now() >= until)
            break;
        ino_t now = resume_file_version();
        if (checkpoints > 0 && now != version && now != 0 && --checkpoints == 0)
            break;
        version = now;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    kill(-pid, SIGKILL);
}

// Where a run is killed.
enum class KillPoint { kRandom, kAfterCheckpoints, kRotation, kSanitiser };

// Starts a run that is killed, with what it started, while its audit tool rotates the live raw log, holding
// the log's lock before its rename (a run rotates only after a finished log).
pid_t start_killed_in_rotation(int kill_number)
{
    const std::string hold = "/tmp/hold." + std::to_string(kill_number);
    EXPECT_EQ(mkdir(hold.c_str(), 0700), 0);
    EXPECT_EQ(mkfifo((hold + "/release").c_str(), 0600), 0);
    pid_t pid = start_trailmaker({"VEMK_AUDITCTL_HOLD=" + hold});
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!exists(hold + "/holding") && !exited(pid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(-pid, SIGKILL);
    return pid;
}

// Starts a run that is killed, with what it started, in its sanitiser: at once or a little later, once the
// sanitiser has journaled its call (it then rewrites the log into a new file and renames it over the log,
// and sleeps long).
pid_t start_killed_in_sanitiser(std::chrono::microseconds delay)
{
    const char *journal = getenv("VEMK_JOURNAL");
    const size_t before = count(read_file(journal), "trail_scrubber\t");
    pid_t pid = start_trailmaker({"VEMK_TRAIL_SCRUBBER_SLEEP=600", "VEMK_TRAIL_SCRUBBER_DROP=no line holds this"});
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (count(read_file(journal), "trail_scrubber\t") == before && !exited(pid) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(delay);
    kill(-pid, SIGKILL);
    return pid;
}

TEST(TrailmakerCrash, EveryEventOnceAfterKillsWithWritersAppending)
{
    Settings s;
    s.implcommit = "true";
    s.timeout = "10";
    s.scanepoch_hrs = "1";
    configure(kC2, s);
    for (size_t slash = kData.find('/', kC2.size() + 1); slash != std::string::npos; slash = kData.find('/', slash + 1))
        mkdir(kData.substr(0, slash).c_str(), 0755);
    Writers writers;
    std::mt19937 rng(25);
    std::vector<std::string> all_requeued;
    std::map<KillPoint, int> kills;
    int killed = 0;
    int serial = 1;
    std::chrono::microseconds full_run{0};
    for (int round = 0; killed < kKillsWanted; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        Expected e;
        struct stat st {};
        stat(kAlog.c_str(), &st);
        const size_t alog_before = static_cast<size_t>(st.st_size);
        append_events(serial, kEventsPerRound, &e);
        serial += kEventsPerRound;
        for (int attempt = 0;; attempt++) {
            const auto started = std::chrono::steady_clock::now();
            pid_t pid;
            KillPoint point = KillPoint::kRandom;
            // The first round's first run is not killed: half its length bounds the random points of the others.
            // A round's first run rotates, and is killed in its rotation.
            if (attempt >= kKillsPerRound || full_run.count() == 0) {
                pid = start_trailmaker();
            } else if (attempt == 0) {
                point = KillPoint::kRotation;
                pid = start_killed_in_rotation(killed);
            } else if (int pick = static_cast<int>(rng() % 3); pick == 0) {
                point = KillPoint::kSanitiser;
                pid = start_killed_in_sanitiser(std::chrono::microseconds(rng() % 20000));
            } else if (pick == 1) {
                pid = start_trailmaker();
                kill_run(pid, std::chrono::microseconds(rng() % (full_run.count() / 2)), 0);
            } else {
                point = KillPoint::kAfterCheckpoints;
                pid = start_trailmaker();
                kill_run(pid, {}, 1 + static_cast<int>(rng() % 3));
            }
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            kill(-pid, SIGKILL); // what it started, when it ended by itself
            if (WIFSIGNALED(status)) {
                kills[point]++;
                killed++;
                // Killed after its last checkpoint: the conversion is complete, a further run would rotate.
                if (finished_with(serial - 1))
                    break;
                continue;
            }
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << read_file(msg_log(kC2));
            if (full_run.count() == 0)
                full_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
            break;
        }
        all_requeued.insert(all_requeued.end(), e.requeue.begin(), e.requeue.end());
        expect_once(e.alog, without_writers(audit_keys(alog_before)), "audit log");
        expect_once(e.clog, keys(read_file(kClog), '\0', "!", ""), "change file");
        expect_once(e.dlog, keys(read_file(kDlog), '\n', "!", "\t"), "deletions file");
        // Each re-queue message of every round once: the next round's conversion re-queues the earlier ones.
        expect_once(all_requeued, requeued_names(), "re-queue messages");
        if (HasFailure())
            break;
    }
    // The writers' last messages reach the audit log with the next rotation: each message once.
    const std::vector<std::string> sent = writers.stop();
    pid_t last = start_trailmaker();
    int status = 0;
    ASSERT_EQ(waitpid(last, &status, 0), last);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << read_file(msg_log(kC2));
    std::vector<std::string> written;
    for (const std::string &key : audit_keys(0)) {
        if (key.compare(0, sizeof kWriterPrefix - 1, kWriterPrefix) == 0)
            written.push_back(key);
    }
    expect_once(sent, written, "writers' messages");
    EXPECT_GE(killed, kKillsWanted);
    for (KillPoint point :
         {KillPoint::kRandom, KillPoint::kAfterCheckpoints, KillPoint::kRotation, KillPoint::kSanitiser})
        EXPECT_GT(kills[point], 0) << "no kill at point " << static_cast<int>(point);
    std::cout << "kills: " << killed << " (random " << kills[KillPoint::kRandom] << ", after checkpoints "
              << kills[KillPoint::kAfterCheckpoints] << ", rotation " << kills[KillPoint::kRotation] << ", sanitiser "
              << kills[KillPoint::kSanitiser] << "); writers' messages: " << sent.size() << "\n";
}

} // namespace
