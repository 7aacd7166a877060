// Turning a daemon's process into a detached one.
//
// Daemonizing comes before the daemon takes any lock: fcntl locks belong to the process that takes them,
// and a child made by fork does not hold its parent's.
#include "wm_daemon.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

void daemonize(void)
{
    pid_t pid = fork();
    if (pid < 0) {
        perror("daemon");
        printf("Could not daemonize, continuing execution in the foreground\n");
        return;
    }
    if (pid > 0)
        exit(0);

    if (setsid() < 0) {
        perror("setsid");
        exit(1);
    }
    pid = fork();
    if (pid > 0)
        exit(0);
    // Without a second child the session leader goes on undetached rather than leave the node without
    // its daemon.
    if (pid < 0)
        perror("daemon");

    int fd = open("/dev/null", O_RDWR);
    if (fd < 0) {
        perror("/dev/null");
        exit(1);
    }
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    if (fd > STDERR_FILENO)
        close(fd);
}
