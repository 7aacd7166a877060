// A process that plays one node's part in the lock tests, driven line by line on its standard input:
//   sync          synchronize_balancers; prints "result N"
//   release       desynchronize_balancers; prints "released"
//   hold PATH     takes a whole-file write lock on PATH (as a process manager holds its status file);
//                 prints "held"
// Anything the balancer prints on standard output comes before the answer line.
#include "balancer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    int balance_fd = -1;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "sync") {
            int rc = synchronize_balancers(&balance_fd);
            printf("result %d\n", rc);
        } else if (line == "release") {
            desynchronize_balancers(balance_fd);
            printf("released\n");
        } else if (line.compare(0, 5, "hold ") == 0) {
            int fd = open(line.substr(5).c_str(), O_RDWR);
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            printf(fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? "held\n" : "not held\n");
        }
        fflush(stdout);
    }
    return 0;
}
