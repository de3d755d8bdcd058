// A file system for tests that stores bad bytes, as a failing USB stick or
// network drive does: everything passes through to a backing folder, except
// that the data written to files whose name begins with a chosen prefix is
// stored with one byte flipped. The kernel's page cache keeps the good bytes
// the writer handed over (kernel_cache, write-through, no invalidation when
// the modification time moves), so only a read that goes to the medium sees
// the bad one. It records every fsync it receives, and can fail them.
//
//   bad_medium_fs MOUNTPOINT -f -o backing=FOLDER[,flip_prefix=NAME]
//                 [,flip_at=OFFSET][,fsync_log=FILE][,fail_fsync]
//
// backing      the folder that holds the files (absolute or relative)
// flip_prefix  files whose name begins with NAME are stored with the byte
//              at OFFSET (flip_at, 0 unless told) inverted
// fsync_log    each fsync of a file appends "fsync PATH", of a folder
//              "fsyncdir PATH", each rename "rename FROM TO" (paths inside
//              the mount, starting with "/"); FILE must lie outside it
// fail_fsync   every fsync of a file fails with EIO, after it is recorded
// journal      each change that succeeded, in order, one record each: a
//              line of tab-separated fields, "create PATH", "mkdir PATH",
//              "unlink PATH", "rmdir PATH", "rename FROM TO", "link FROM
//              TO", "truncate PATH SIZE", "fsync PATH", "fsyncdir PATH",
//              or "write PATH OFFSET LENGTH" followed by the LENGTH bytes
//              written and a line break; FILE must lie outside the mount.
//              Run single-threaded (-s) for the order to be the calls'.
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <mutex>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

struct Settings {
    char* backing = nullptr;
    char* flip_prefix = nullptr;
    unsigned long flip_at = 0;
    char* fsync_log = nullptr;
    int fail_fsync = 0;
    char* journal = nullptr;
};

Settings settings;
std::string backing_root;

const fuse_opt OPTIONS[] = {{"backing=%s", offsetof(Settings, backing), 0},
                            {"flip_prefix=%s", offsetof(Settings, flip_prefix), 0},
                            {"flip_at=%lu", offsetof(Settings, flip_at), 0},
                            {"fsync_log=%s", offsetof(Settings, fsync_log), 0},
                            {"fail_fsync", offsetof(Settings, fail_fsync), 1},
                            {"journal=%s", offsetof(Settings, journal), 0},
                            FUSE_OPT_END};

std::string backing_path(const char* path)
{
    return backing_root + path;
}

int failed()
{
    return -errno;
}

void record(const std::string& line)
{
    if (!settings.fsync_log)
        return;
    const int fd = ::open(settings.fsync_log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const std::string text = line + '\n';
    // One write: lines of concurrent calls do not interleave.
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

std::mutex journal_mutex;
int journal_fd = -1;

// Appends one record to the journal; `data` follows a write's line.
void journal(const std::string& line, const char* data = nullptr, size_t size = 0)
{
    if (!settings.journal)
        return;
    const std::lock_guard lock(journal_mutex);
    if (journal_fd < 0)
        journal_fd = ::open(settings.journal, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (journal_fd < 0)
        return;
    std::string record = line + '\n';
    if (data)
        record.append(data, size).append(1, '\n');
    for (size_t done = 0; done < record.size();) {
        const ssize_t count = ::write(journal_fd, record.data() + done, record.size() - done);
        if (count <= 0)
            return;
        done += static_cast<size_t>(count);
    }
}

// The result of a change, journalled when it succeeded.
int journalled(int result, const std::string& line)
{
    if (result == 0)
        journal(line);
    return result == 0 ? 0 : failed();
}

bool flipped_file(const char* path)
{
    if (!settings.flip_prefix)
        return false;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    return std::strncmp(name, settings.flip_prefix, std::strlen(settings.flip_prefix)) == 0;
}

void* start(fuse_conn_info* connection, fuse_config* config)
{
    // A disk's file system: cached pages outlive the file's close and are
    // never dropped because the file changed on the medium.
    config->kernel_cache = 1;
    config->direct_io = 0;
    config->auto_cache = 0;
    connection->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
    connection->want &= ~FUSE_CAP_WRITEBACK_CACHE;
    return nullptr;
}

int get_attributes(const char* path, struct stat* status, fuse_file_info* file)
{
    const int result = file ? ::fstat(static_cast<int>(file->fh), status) : ::lstat(backing_path(path).c_str(), status);
    return result == 0 ? 0 : failed();
}

int check_access(const char* path, int mask)
{
    return ::access(backing_path(path).c_str(), mask) == 0 ? 0 : failed();
}

int read_folder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    DIR* folder = ::opendir(backing_path(path).c_str());
    if (!folder)
        return failed();
    while (const dirent* entry = ::readdir(folder)) {
        if (fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    }
    ::closedir(folder);
    return 0;
}

int make_folder(const char* path, mode_t mode)
{
    return journalled(::mkdir(backing_path(path).c_str(), mode), std::string("mkdir\t") + path);
}

int remove_file(const char* path)
{
    return journalled(::unlink(backing_path(path).c_str()), std::string("unlink\t") + path);
}

int remove_folder(const char* path)
{
    return journalled(::rmdir(backing_path(path).c_str()), std::string("rmdir\t") + path);
}

int rename_entry(const char* from, const char* to, unsigned int flags)
{
    record(std::string("rename ") + from + ' ' + to);
    return journalled(::renameat2(AT_FDCWD, backing_path(from).c_str(), AT_FDCWD, backing_path(to).c_str(), flags),
                      std::string("rename\t") + from + '\t' + to);
}

int link_entry(const char* from, const char* to)
{
    return journalled(::link(backing_path(from).c_str(), backing_path(to).c_str()),
                      std::string("link\t") + from + '\t' + to);
}

int change_mode(const char* path, mode_t mode, fuse_file_info* file)
{
    const int result = file ? ::fchmod(static_cast<int>(file->fh), mode) : ::chmod(backing_path(path).c_str(), mode);
    return result == 0 ? 0 : failed();
}

int change_owner(const char* path, uid_t user, gid_t group, fuse_file_info* file)
{
    const int result = file ? ::fchown(static_cast<int>(file->fh), user, group)
                            : ::lchown(backing_path(path).c_str(), user, group);
    return result == 0 ? 0 : failed();
}

int truncate_file(const char* path, off_t size, fuse_file_info* file)
{
    const int result = file ? ::ftruncate(static_cast<int>(file->fh), size)
                            : ::truncate(backing_path(path).c_str(), size);
    return journalled(result, std::string("truncate\t") + path + '\t' + std::to_string(size));
}

int set_times(const char* path, const timespec times[2], fuse_file_info* file)
{
    const int result = file ? ::futimens(static_cast<int>(file->fh), times)
                            : ::utimensat(AT_FDCWD, backing_path(path).c_str(), times, AT_SYMLINK_NOFOLLOW);
    return result == 0 ? 0 : failed();
}

int create_file(const char* path, mode_t mode, fuse_file_info* file)
{
    struct stat before { };
    const bool existed = ::lstat(backing_path(path).c_str(), &before) == 0;
    const int fd = ::open(backing_path(path).c_str(), file->flags | O_CLOEXEC, mode);
    if (fd < 0)
        return failed();
    file->fh = static_cast<uint64_t>(fd);
    if (!existed)
        journal(std::string("create\t") + path);
    else if (file->flags & O_TRUNC)
        journal(std::string("truncate\t") + path + "\t0");
    return 0;
}

int open_file(const char* path, fuse_file_info* file)
{
    const int fd = ::open(backing_path(path).c_str(), file->flags | O_CLOEXEC);
    if (fd < 0)
        return failed();
    file->fh = static_cast<uint64_t>(fd);
    if (file->flags & O_TRUNC)
        journal(std::string("truncate\t") + path + "\t0");
    return 0;
}

int read_file(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file)
{
    const ssize_t count = ::pread(static_cast<int>(file->fh), buffer, size, offset);
    return count < 0 ? failed() : static_cast<int>(count);
}

int write_file(const char* path, const char* data, size_t size, off_t offset, fuse_file_info* file)
{
    const auto flip_at = static_cast<off_t>(settings.flip_at);
    if (!flipped_file(path) || flip_at < offset || flip_at >= offset + static_cast<off_t>(size)) {
        const ssize_t count = ::pwrite(static_cast<int>(file->fh), data, size, offset);
        if (count > 0)
            journal(std::string("write\t") + path + '\t' + std::to_string(offset) + '\t' + std::to_string(count), data,
                    static_cast<size_t>(count));
        return count < 0 ? failed() : static_cast<int>(count);
    }
    // The caller's buffer is the kernel's page: the bad byte goes only to
    // the medium.
    std::vector<char> stored(data, data + size);
    stored[static_cast<size_t>(flip_at - offset)] ^= static_cast<char>(0xff);
    const ssize_t count = ::pwrite(static_cast<int>(file->fh), stored.data(), size, offset);
    return count < 0 ? failed() : static_cast<int>(count);
}

int file_system_status(const char* path, struct statvfs* status)
{
    return ::statvfs(backing_path(path).c_str(), status) == 0 ? 0 : failed();
}

int release_file(const char*, fuse_file_info* file)
{
    ::close(static_cast<int>(file->fh));
    return 0;
}

int sync_file(const char* path, int data_only, fuse_file_info* file)
{
    record(std::string("fsync ") + path);
    if (settings.fail_fsync)
        return -EIO;
    const int fd = static_cast<int>(file->fh);
    return journalled(data_only ? ::fdatasync(fd) : ::fsync(fd), std::string("fsync\t") + path);
}

int sync_folder(const char* path, int, fuse_file_info*)
{
    record(std::string("fsyncdir ") + path);
    const int fd = ::open(backing_path(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failed();
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result == 0)
        journal(std::string("fsyncdir\t") + path);
    return result == 0 ? 0 : -error;
}

fuse_operations operations()
{
    fuse_operations ops{};
    ops.init = start;
    ops.getattr = get_attributes;
    ops.access = check_access;
    ops.readdir = read_folder;
    ops.mkdir = make_folder;
    ops.unlink = remove_file;
    ops.rmdir = remove_folder;
    ops.rename = rename_entry;
    ops.link = link_entry;
    ops.chmod = change_mode;
    ops.chown = change_owner;
    ops.truncate = truncate_file;
    ops.utimens = set_times;
    ops.create = create_file;
    ops.open = open_file;
    ops.read = read_file;
    ops.write = write_file;
    ops.statfs = file_system_status;
    ops.release = release_file;
    ops.fsync = sync_file;
    ops.fsyncdir = sync_folder;
    return ops;
}

} // namespace

int main(int argc, char** argv)
{
    fuse_args arguments = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&arguments, &settings, OPTIONS, nullptr) != 0)
        return 1;
    if (!settings.backing) {
        std::fputs("bad_medium_fs: -o backing=FOLDER is needed\n", stderr);
        return 1;
    }
    char resolved[PATH_MAX];
    if (!::realpath(settings.backing, resolved)) {
        std::perror("bad_medium_fs: backing folder");
        return 1;
    }
    backing_root = resolved;
    const fuse_operations ops = operations();
    const int status = fuse_main(arguments.argc, arguments.argv, &ops, nullptr);
    fuse_opt_free_args(&arguments);
    return status;
}
