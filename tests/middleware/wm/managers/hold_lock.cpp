// hold_lock FILE: takes the whole-file fcntl write lock of FILE (waiting for it), prints "locked" and holds
// the lock until it is killed. Scenario scripts use it to hold a right-to-run file as another node would.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        fprintf(stderr, "usage: hold_lock FILE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLKW, &lock) != 0) {
        perror(argv[1]);
        return 1;
    }
    printf("locked\n");
    fflush(stdout);
    for (;;)
        pause();
}
