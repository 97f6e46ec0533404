// Board stores: in the process, and in the state directory.
//
// The state directory holds a folder per board, named by its serial:
//
//   SIMA000001/lock          64 bytes mapped by every process: a change counter and a written
//                            flag; the file is also what processes lock (fcntl) around every step
//   SIMA000001/device-id     one file per record, replaced whole (a temporary file renamed over it)
//   SIMA000001/flash/300     one file per flash sector ever written since the last reset (64 KiB)
//
// Readers take the lock shared, writers exclusive. A process keeps the records it read until the
// change counter moves, so reading an unchanged record costs no system call. A flash write touches
// only its own sector files, in place; a reset removes the files only when something was written.
#include "storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace hxsim {

// ---- in the process ------------------------------------------------------------------------

namespace {

class MemoryStore final : public Store {
public:
    using Store::Store;

    int get(const char *name, std::string &out, bool &found) override {
        auto it = records_.find(name);
        found = it != records_.end();
        out = found ? it->second : std::string();
        return 0;
    }

    int update(const char *name, const std::function<void(std::string &, bool)> &edit) override {
        auto it = records_.find(name);
        std::string value = it != records_.end() ? it->second : std::string();
        edit(value, it != records_.end());
        records_[name] = std::move(value);
        return 0;
    }

    int readFlash(std::uint64_t at, std::size_t n, unsigned char *dst) override {
        return forEachSector(at, n, [&](std::size_t sector, std::size_t offset, std::size_t count, std::size_t done) {
            const auto &s = sectors_[sector];
            if (s) {
                std::memcpy(dst + done, s.get() + offset, count);
            } else {
                std::memset(dst + done, 0xFF, count);
            }
            return 0;
        });
    }

    int programFlash(std::uint64_t at, std::size_t n, const unsigned char *src) override {
        return forEachSector(at, n, [&](std::size_t sector, std::size_t offset, std::size_t count, std::size_t done) {
            auto &s = sectors_[sector];
            if (!s) {  // sectors take memory only once written
                s.reset(new unsigned char[sectorSize_]);
                std::memset(s.get(), 0xFF, sectorSize_);
            }
            for (std::size_t i = 0; i < count; ++i) s[offset + i] &= src[done + i];
            return 0;
        });
    }

    int eraseSector(std::size_t sector) override {
        sectors_[sector].reset();
        return 0;
    }

    void wipe() override {
        records_.clear();
        for (auto &s : sectors_) s.reset();
    }

private:
    std::map<std::string, std::string> records_;
    std::vector<std::unique_ptr<unsigned char[]>> sectors_ = std::vector<std::unique_ptr<unsigned char[]>>(sectorCount_);
};

}  // namespace

std::shared_ptr<Store> memoryStore(std::size_t sectorCount, std::size_t sectorSize) {
    return std::make_shared<MemoryStore>(sectorCount, sectorSize);
}

// ---- in the state directory ----------------------------------------------------------------

namespace {

constexpr std::size_t kMaxRecord = std::size_t(1) << 20;  // a longer file is not one of ours
constexpr const char *kLockFile = "lock";
constexpr const char *kFlashFolder = "flash";

// The shared page of a board's folder.
struct Header {
    std::atomic<std::uint64_t> stamp;    // moves whenever a record changes or the board is wiped
    std::atomic<std::uint32_t> written;  // set before anything is written, cleared by a wipe
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free,
              "the header is shared between processes");
constexpr off_t kHeaderSize = 64;

// Holds the fcntl lock of the lock file: shared for readers, exclusive for writers. Locks of
// fcntl belong to the process, so a child made by fork never shares them; threads of one process
// are kept apart by the board's mutex.
class FileLock {
public:
    FileLock(int fd, bool exclusive) : fd_(fd) {
        struct flock l;
        std::memset(&l, 0, sizeof l);
        l.l_type = exclusive ? F_WRLCK : F_RDLCK;
        l.l_whence = SEEK_SET;
        while (::fcntl(fd_, F_SETLKW, &l) != 0) {
            if (errno != EINTR) {
                error = errno;
                return;
            }
        }
        held_ = true;
    }
    ~FileLock() {
        if (!held_) return;
        struct flock l;
        std::memset(&l, 0, sizeof l);
        l.l_type = F_UNLCK;
        l.l_whence = SEEK_SET;
        ::fcntl(fd_, F_SETLK, &l);
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    int error = 0;

private:
    int fd_;
    bool held_ = false;
};

// An fd closed when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

int preadAll(int fd, unsigned char *dst, std::size_t n, off_t at, std::size_t &got) {
    got = 0;
    while (got < n) {
        ssize_t r = ::pread(fd, dst + got, n - got, at + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return 0;
}

int pwriteAll(int fd, const unsigned char *src, std::size_t n, off_t at) {
    std::size_t put = 0;
    while (put < n) {
        ssize_t r = ::pwrite(fd, src + put, n - put, at + static_cast<off_t>(put));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        put += static_cast<std::size_t>(r);
    }
    return 0;
}

// Creates the folder path and its parents (0700 where it makes them); 0 or errno.
int makeFolders(const std::string &path) {
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string sectorName(std::size_t sector) { return std::to_string(sector); }

bool allDigits(const char *name) {
    if (!*name) return false;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9') return false;
    }
    return true;
}

class FileStore final : public Store {
public:
    FileStore(std::size_t sectorCount, std::size_t sectorSize) : Store(sectorCount, sectorSize) {}

    ~FileStore() override {
        if (header_) ::munmap(header_, kHeaderSize);
        for (int fd : {lockFd_, boardFd_, flashFd_}) {
            if (fd >= 0) ::close(fd);
        }
    }

    // Opens (and makes) the board's folder; 0 or errno.
    int open(const std::string &folder) {
        if (int err = makeFolders(folder + "/" + kFlashFolder)) return err;
        boardFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (boardFd_ < 0) return errno;
        flashFd_ = ::openat(boardFd_, kFlashFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (flashFd_ < 0) return errno;
        lockFd_ = ::openat(boardFd_, kLockFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd_ < 0) return errno;
        struct stat st;
        if (::fstat(lockFd_, &st) != 0) return errno;
        bool fresh = st.st_size < kHeaderSize;
        if (fresh && ::ftruncate(lockFd_, kHeaderSize) != 0) return errno;
        void *p = ::mmap(nullptr, kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, lockFd_, 0);
        if (p == MAP_FAILED) return errno;
        header_ = static_cast<Header *>(p);
        // A folder without its header may hold files from before: the first wipe looks.
        if (fresh) header_->written.store(1, std::memory_order_release);
        return 0;
    }

    int get(const char *name, std::string &out, bool &found) override {
        out.clear();
        found = false;
        std::uint64_t stamp = header_->stamp.load(std::memory_order_acquire);
        if (stamp != cacheStamp_) {
            cache_.clear();
            cacheStamp_ = stamp;
        }
        if (auto it = cache_.find(name); it != cache_.end()) {
            found = it->second.has_value();
            if (found) out = *it->second;
            return 0;
        }
        if (!header_->written.load(std::memory_order_acquire)) {
            cache_[name] = std::nullopt;
            return 0;
        }
        FileLock lock(lockFd_, false);
        if (lock.error) return lock.error;
        std::optional<std::string> value;
        if (int err = readRecord(name, value)) return err;
        found = value.has_value();
        if (found) out = *value;
        cache_[name] = std::move(value);
        return 0;
    }

    int update(const char *name, const std::function<void(std::string &, bool)> &edit) override {
        FileLock lock(lockFd_, true);
        if (lock.error) return lock.error;
        std::optional<std::string> old;
        if (int err = readRecord(name, old)) return err;
        std::string value = old.value_or(std::string());
        edit(value, old.has_value());
        header_->written.store(1, std::memory_order_release);
        if (int err = writeRecord(name, value)) return err;
        std::uint64_t before = header_->stamp.fetch_add(1, std::memory_order_acq_rel);
        if (before != cacheStamp_) cache_.clear();  // another process changed records meanwhile
        cacheStamp_ = before + 1;
        cache_[name] = std::move(value);
        return 0;
    }

    int readFlash(std::uint64_t at, std::size_t n, unsigned char *dst) override {
        if (!header_->written.load(std::memory_order_acquire)) {
            std::memset(dst, 0xFF, n);
            return 0;
        }
        FileLock lock(lockFd_, false);
        if (lock.error) return lock.error;
        return forEachSector(at, n, [&](std::size_t sector, std::size_t offset, std::size_t count, std::size_t done) {
            Fd f(::openat(flashFd_, sectorName(sector).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            std::size_t got = 0;
            if (f.fd < 0) {
                if (errno != ENOENT) return errno;
            } else if (int err = preadAll(f.fd, dst + done, count, static_cast<off_t>(offset), got)) {
                return err;
            }
            std::memset(dst + done + got, 0xFF, count - got);  // a short sector reads as erased
            return 0;
        });
    }

    int programFlash(std::uint64_t at, std::size_t n, const unsigned char *src) override {
        FileLock lock(lockFd_, true);
        if (lock.error) return lock.error;
        header_->written.store(1, std::memory_order_release);
        std::vector<unsigned char> stored;
        return forEachSector(at, n, [&](std::size_t sector, std::size_t offset, std::size_t count, std::size_t done) {
            Fd f(::openat(flashFd_, sectorName(sector).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (f.fd < 0) return errno;
            if (int err = fillSector(f.fd)) return err;
            stored.resize(count);
            std::size_t got = 0;
            if (int err = preadAll(f.fd, stored.data(), count, static_cast<off_t>(offset), got)) return err;
            for (std::size_t i = 0; i < count; ++i) stored[i] &= src[done + i];
            return pwriteAll(f.fd, stored.data(), count, static_cast<off_t>(offset));
        });
    }

    int eraseSector(std::size_t sector) override {
        FileLock lock(lockFd_, true);
        if (lock.error) return lock.error;
        if (::unlinkat(flashFd_, sectorName(sector).c_str(), 0) != 0 && errno != ENOENT) return errno;
        return 0;
    }

    void wipe() override {
        cache_.clear();
        FileLock lock(lockFd_, true);
        if (lock.error || !header_->written.load(std::memory_order_acquire)) return;
        for (const char *name : {record::kDeviceID, record::kSettings, record::kEeprom, record::kClockEeprom,
                                 record::kResetProfile[0], record::kResetProfile[1]}) {
            ::unlinkat(boardFd_, name, 0);
            ::unlinkat(boardFd_, temporaryName(name).c_str(), 0);
        }
        int dup = ::fcntl(flashFd_, F_DUPFD_CLOEXEC, 0);
        if (DIR *dir = dup >= 0 ? ::fdopendir(dup) : nullptr) {
            ::rewinddir(dir);  // the copy shares its position with flashFd_, where the last wipe left it
            std::vector<std::string> sectors;
            while (dirent *e = ::readdir(dir)) {
                if (allDigits(e->d_name)) sectors.emplace_back(e->d_name);
            }
            ::closedir(dir);  // closes dup
            for (const std::string &s : sectors) ::unlinkat(flashFd_, s.c_str(), 0);
        } else if (dup >= 0) {
            ::close(dup);
        }
        header_->written.store(0, std::memory_order_release);
        cacheStamp_ = header_->stamp.fetch_add(1, std::memory_order_acq_rel) + 1;
    }

private:
    static std::string temporaryName(const char *name) { return std::string(".") + name + ".new"; }

    // With the lock held: the record's bytes, or nothing when there is no such file (or it is too
    // long to be one of ours).
    int readRecord(const char *name, std::optional<std::string> &value) {
        value.reset();
        Fd f(::openat(boardFd_, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (f.fd < 0) return errno == ENOENT ? 0 : errno;
        std::string data;
        unsigned char chunk[4096];
        for (;;) {
            ssize_t r = ::read(f.fd, chunk, sizeof chunk);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return errno;
            if (r == 0) break;
            data.append(reinterpret_cast<const char *>(chunk), static_cast<std::size_t>(r));
            if (data.size() > kMaxRecord) return 0;
        }
        value = std::move(data);
        return 0;
    }

    // With the lock held: the record replaced whole, so no reader ever sees half of it.
    int writeRecord(const char *name, const std::string &value) {
        std::string temporary = temporaryName(name);
        int err = 0;
        {
            Fd f(::openat(boardFd_, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (f.fd < 0) return errno;
            err = pwriteAll(f.fd, reinterpret_cast<const unsigned char *>(value.data()), value.size(), 0);
        }
        if (!err && ::renameat(boardFd_, temporary.c_str(), boardFd_, name) != 0) err = errno;
        if (err) ::unlinkat(boardFd_, temporary.c_str(), 0);
        return err;
    }

    // A sector file of exactly one sector: erased bytes (0xFF) where it was shorter.
    int fillSector(int fd) {
        struct stat st;
        if (::fstat(fd, &st) != 0) return errno;
        auto size = static_cast<std::size_t>(st.st_size);
        if (size > sectorSize_) return ::ftruncate(fd, static_cast<off_t>(sectorSize_)) != 0 ? errno : 0;
        if (size == sectorSize_) return 0;
        std::vector<unsigned char> erased(sectorSize_ - size, 0xFF);
        return pwriteAll(fd, erased.data(), erased.size(), static_cast<off_t>(size));
    }

    int boardFd_ = -1, flashFd_ = -1, lockFd_ = -1;
    Header *header_ = nullptr;
    std::uint64_t cacheStamp_ = ~std::uint64_t(0);
    std::map<std::string, std::optional<std::string>, std::less<>> cache_;  // absent: never written
};

}  // namespace

std::string stateDirectory() {
    if (const char *chosen = std::getenv("HXSIM_STATE_DIR")) return chosen;
    if (const char *state = std::getenv("XDG_STATE_HOME"); state && *state == '/') return std::string(state) + "/hxsim";
    std::string home;
    if (const char *h = std::getenv("HOME"); h && *h) {
        home = h;
    } else {
        std::vector<char> buffer(16384);
        struct passwd pw, *found = nullptr;
        if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    return home.empty() ? std::string() : home + "/.local/state/hxsim";
}

std::shared_ptr<Store> boardStore(const std::string &serial, std::size_t sectorCount, std::size_t sectorSize) {
    std::string folder = stateDirectory();
    if (folder.empty()) return memoryStore(sectorCount, sectorSize);
    folder += "/" + serial;
    auto store = std::make_shared<FileStore>(sectorCount, sectorSize);
    if (int err = store->open(folder)) {
        std::fprintf(stderr,
                     "hxdrovel (simulated): cannot keep board %s's memory in %s (%s); it lasts only as long as "
                     "this process\n",
                     serial.c_str(), folder.c_str(), std::strerror(err));
        return memoryStore(sectorCount, sectorSize);
    }
    return store;
}

std::string storageFailure(int err) { return std::string("state directory: ") + std::strerror(err); }

}  // namespace hxsim
