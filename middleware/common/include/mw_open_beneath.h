// Opening a document beneath its collection mount.
//
// Programs that change a document (retention services, attrfs, intake, reaper) act on what they checked
// only if the path cannot be redirected between the check and the change. Every such change goes through
// one descriptor opened here: each component of the path is resolved beneath the mount, no symbolic link is
// followed anywhere on the way ("..", absolute links and magic links included), and the result must be a
// regular file. The steps that follow use the descriptor (f*xattr, fchmod, fstat, the control call), never
// the path again. Stateless and safe from any thread.
#ifndef MW_OPEN_BENEATH_H
#define MW_OPEN_BENEATH_H

// Opens path read-only (no controlling terminal, close-on-exec; O_NONBLOCK so that a FIFO planted at the
// name cannot block the open) when it names a regular file below the directory mount. path is absolute and
// begins with mount followed by "/" (repeated slashes allowed). Returns the descriptor, or -1 with errno:
// EXDEV when path is not below mount or leaves it, ELOOP when a component is a symbolic link, EINVAL when
// the file is not a regular file, or the errno of the failed open.
int mw_open_beneath(const char *mount, const char *path);

// Opens the directory that holds path (O_PATH, close-on-exec), resolved beneath mount as above, for a change
// of the directory entry itself (unlinkat). *name points to path's last component, within path. Returns
// the descriptor, or -1 with errno as above (ENOTDIR when a component is not a directory).
int mw_open_parent_beneath(const char *mount, const char *path, const char **name);

#endif
