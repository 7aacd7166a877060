// Runs retention operations in a process of its own, for the tests of crash safety (the cluster file
// system's library ends the process at a chosen call) and of locking across processes.
//
//   rm_op [--normal] commit|trigger MOUNT PATH
//   rm_op [--normal] time|event MOUNT PATH SECONDS
//   rm_op [--normal] addhold|removehold|class MOUNT PATH NAME
//   rm_op addholds MOUNT NAME PATH...        places hold NAME on every PATH
//
// Exits with 0 when every operation returned 0, 1 when one failed, 2 for a bad command line.
#include "retention.h"

#include <cstdlib>
#include <cstring>
#include <string>

int b_is_normal_ingestion = 0;

int main(int argc, char **argv)
{
    int a = 1;
    if (a < argc && strcmp(argv[a], "--normal") == 0) {
        b_is_normal_ingestion = 1;
        a++;
    }
    if (argc - a < 3)
        return 2;
    std::string op = argv[a];
    const char *mount = argv[a + 1];
    const char *path = argv[a + 2];
    const char *arg = argc - a > 3 ? argv[a + 3] : nullptr;
    int rc = -1;
    if (op == "commit")
        rc = commit(mount, path);
    else if (op == "trigger")
        rc = triggerEvent(mount, path);
    else if (op == "time" && arg != nullptr)
        rc = setTimeBasedRetention(mount, path, atol(arg), 0);
    else if (op == "event" && arg != nullptr)
        rc = setEventRetention(mount, path, atol(arg));
    else if (op == "addhold" && arg != nullptr)
        rc = addHold(mount, path, arg);
    else if (op == "removehold" && arg != nullptr)
        rc = removeHold(mount, path, arg);
    else if (op == "class" && arg != nullptr)
        rc = setManagementClass(mount, path, const_cast<char *>(arg));
    else if (op == "addholds") {
        rc = 0;
        for (int i = a + 3; i < argc; i++)
            if (addHold(mount, argv[i], path) != 0)
                rc = -1;
    } else
        return 2;
    return rc == 0 ? 0 : 1;
}
