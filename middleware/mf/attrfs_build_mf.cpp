// attrfs's metafile generation: the collection's levels are refreshed and the FUSE caller traced first.
#include "attrfs.h"
#include "metafile_generator.h"
#include "mw_logging.h"

int attrfs_build_mf(char *buf, size_t buf_size, struct stat *statbuf_in_out, const char *path, int fd,
                    const mf_expiration *expiration)
{
    mf::getAndSetLogLevels(col_mnt);
    MW_TRACE_ENTER();
    struct fuse_context *ctx = fuse_get_context();
    // Outside a FUSE request the context can be null; both ids are then traced as 0.
    MW_TRACE(WVX_LEVEL_DEBUG_MID, "UID=[%d]. GID=[%d].", WVX_INT, ctx != nullptr ? static_cast<int>(ctx->uid) : 0,
             WVX_INT, ctx != nullptr ? static_cast<int>(ctx->gid) : 0);
    // When the caller has already read the expiration for its cache key, that same value goes to
    // the generator; with none, the generator gets only fd.
    int rc = expiration != nullptr
                 ? mf_generate_metafile_with(col_mnt, buf, buf_size, statbuf_in_out, path, fd, *expiration)
                 : mf_generate_metafile_fd(col_mnt, buf, buf_size, statbuf_in_out, path, fd);
    MW_TRACE_EXIT();
    return rc;
}
