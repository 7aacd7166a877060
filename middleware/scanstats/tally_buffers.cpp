// The per-type buffers of tally: found by name in first-seen order, grown step by step as paths arrive.
#include "tally.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Starts the set empty without allocating, so it cannot fail. The first realloc_buffers then acts
// on a null pointer, which realloc treats as malloc.
int alloc_buffers(tally_buffer_set *set)
{
    set->buffers = nullptr;
    set->count = 0;
    return 0;
}

int realloc_buffers(tally_buffer_set *set)
{
    // The array grows by exactly one entry per new scan type. When realloc fails, the old array
    // stays in place, so free_buffers can still free every earlier buffer.
    void *grown = realloc(set->buffers, (set->count + 1) * sizeof(tally_buffer));
    if (grown == nullptr)
        return -1;
    set->buffers = static_cast<tally_buffer *>(grown);
    // The new entry is zeroed so that its name and data are null until create_new_buffer fills
    // them. free_buffers can therefore free any entry.
    memset(&set->buffers[set->count], 0, sizeof(tally_buffer));
    set->count++;
    return 0;
}

void free_buffers(tally_buffer_set *set)
{
    for (size_t i = 0; i < set->count; i++) {
        free(set->buffers[i].name);
        free(set->buffers[i].data);
    }
    free(set->buffers);
    set->buffers = nullptr;
    set->count = 0;
}

tally_buffer *find_buffer(tally_buffer_set *set, const char *type, size_t type_len)
{
    for (size_t i = 0; i < set->count; i++) {
        const char *name = set->buffers[i].name;
        // The type is not terminated in the line, so strncmp compares only type_len bytes. The
        // name[type_len] test then demands an exact match: a type "Full" (4 bytes) does not match
        // a stored "Fullscan", because name[4] is 's'.
        if (strncmp(name, type, type_len) == 0 && name[type_len] == '\0')
            return &set->buffers[i];
    }
    return nullptr;
}

tally_buffer *create_new_buffer(tally_buffer_set *set, const char *type, size_t type_len)
{
    // strndup copies just type_len bytes and terminates the copy, since the word in the line runs
    // on past the type.
    char *name = strndup(type, type_len);
    if (name == nullptr) {
        perror("Error allocating buffer name");
        return nullptr;
    }
    // The name and data are allocated before the set grows. A failure here therefore never leaves
    // a half-filled entry in the set.
    char *data = static_cast<char *>(malloc(TALLY_BUFFER_STEP));
    if (data == nullptr) {
        perror("Error allocating buffer data");
        free(name);
        return nullptr;
    }
    // This is read before realloc_buffers, which increments count.
    bool first = set->count == 0;
    if (realloc_buffers(set) != 0) {
        perror(first ? "Error. Unable to allocate buffer" : "Error. Unable to reallocate buffers");
        free(name);
        free(data);
        return nullptr;
    }
    tally_buffer *buffer = &set->buffers[set->count - 1];
    buffer->name = name;
    buffer->data = data;
    buffer->write_pos = data;
    buffer->free = TALLY_BUFFER_STEP;
    buffer->size = TALLY_BUFFER_STEP;
    return buffer;
}

tally_buffer *get_buffer(tally_buffer_set *set, const char *type, size_t type_len)
{
    tally_buffer *buffer = find_buffer(set, type, type_len);
    return buffer != nullptr ? buffer : create_new_buffer(set, type, type_len);
}

// The +1 is for the newline. With 10 bytes free, a 9-byte path fits exactly; a 10-byte path needs
// a resize.
int need_buffer_resize(const tally_buffer *buffer, size_t path_len)
{
    return buffer->free < path_len + 1;
}

int resize_buffer(tally_buffer *buffer)
{
    // Doubling (in whole steps) keeps the copying of a growing buffer linear in its final size; growing by
    // one step at a time would copy the whole buffer for every few dozen paths of a large scan.
    size_t growth = buffer->size > TALLY_BUFFER_STEP ? buffer->size : TALLY_BUFFER_STEP;
    // Refuses growth whose new size would wrap around SIZE_MAX.
    if (buffer->size > SIZE_MAX - growth) {
        errno = ENOMEM;
        return -1;
    }
    // The used size is taken before realloc, because write_pos points into the old block and may
    // dangle once it moves.
    size_t used = buffer->size - buffer->free;
    char *grown = static_cast<char *>(realloc(buffer->data, buffer->size + growth));
    if (grown == nullptr)
        return -1;
    buffer->data = grown;
    buffer->write_pos = grown + used;
    buffer->size += growth;
    buffer->free += growth;
    return 0;
}

int write_filename_to_buffer(tally_buffer *buffer, const char *path, size_t path_len)
{
    // A single resize may not be enough for a long path. For example, a 4096-byte buffer with 100
    // bytes free and a 9000-byte path grows to 8192 (4196 free) and then to 16384 (12388 free).
    while (need_buffer_resize(buffer, path_len)) {
        if (resize_buffer(buffer) != 0) {
            perror("Error reallocating buffer");
            return -1;
        }
    }
    // The data is never NUL-terminated; write_output writes exactly size - free bytes.
    memcpy(buffer->write_pos, path, path_len);
    buffer->write_pos[path_len] = '\n';
    buffer->write_pos += path_len + 1;
    buffer->free -= path_len + 1;
    return 0;
}
