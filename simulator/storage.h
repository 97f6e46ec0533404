// The non-volatile memory of a board: its system flash and the small records a board keeps
// without power (device ID, settings, the I2C EEPROM, the clock synthesiser's EEPROM copy, reset
// profiles).
//
// Two kinds of store. A board of the default world keeps its memory in the state directory (one
// folder per serial), shared by every process that uses that directory; an emulated test board,
// or any board when no state directory can be used, keeps it in the process. A store is always
// used under its board's mutex; FileStore adds a lock of the board's folder for other processes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hxsim {

// Names of the records; the state directory holds one file of each name that was written.
namespace record {
inline constexpr const char *kDeviceID = "device-id";
inline constexpr const char *kSettings = "settings";
inline constexpr const char *kEeprom = "eeprom";
inline constexpr const char *kClockEeprom = "clock-eeprom";
inline constexpr const char *kResetProfile[2] = {"reset-profile-0", "reset-profile-1"};
}  // namespace record

class Store {
public:
    Store(std::size_t sectorCount, std::size_t sectorSize) : sectorCount_(sectorCount), sectorSize_(sectorSize) {}
    virtual ~Store() = default;
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Each operation returns 0, or the errno value of the state directory's failure.

    // The record `name` into `out`; `found` is false (and `out` empty) when it was never written.
    virtual int get(const char *name, std::string &out, bool &found) = 0;
    // Replaces the record with what `edit` makes of it (given "" and false when it was never
    // written), as one step for every process.
    virtual int update(const char *name, const std::function<void(std::string &, bool)> &edit) = 0;
    int put(const char *name, const std::string &data) {
        return update(name, [&](std::string &value, bool) { value = data; });
    }

    // Flash bytes [at, at + n), all inside the flash; bytes never written read as 0xFF.
    virtual int readFlash(std::uint64_t at, std::size_t n, unsigned char *dst) = 0;
    // Programs [at, at + n): stored bytes become stored & src, as NOR flash does.
    virtual int programFlash(std::uint64_t at, std::size_t n, const unsigned char *src) = 0;
    virtual int eraseSector(std::size_t sector) = 0;

    // Everything back to never written.
    virtual void wipe() = 0;

protected:
    // Calls f(sector, offset, count, done) for each piece of [at, at + n) within one sector;
    // stops at and returns the first nonzero result.
    template <class F>
    int forEachSector(std::uint64_t at, std::size_t n, F &&f) const {
        std::size_t done = 0;
        while (done < n) {
            std::size_t sector = static_cast<std::size_t>(at / sectorSize_);
            std::size_t offset = static_cast<std::size_t>(at % sectorSize_);
            std::size_t count = std::min(n - done, sectorSize_ - offset);
            if (int err = f(sector, offset, count, done)) return err;
            at += count;
            done += count;
        }
        return 0;
    }

    const std::size_t sectorCount_, sectorSize_;
};

// A store in the process: what an emulated board forgets when it is removed.
std::shared_ptr<Store> memoryStore(std::size_t sectorCount, std::size_t sectorSize);

// The store of the board `serial` in the state directory, or a store in the process when there
// is no state directory or it cannot be used (after one warning on stderr).
std::shared_ptr<Store> boardStore(const std::string &serial, std::size_t sectorCount, std::size_t sectorSize);

// The state directory the environment chooses: $HXSIM_STATE_DIR, else $XDG_STATE_HOME/hxsim,
// else ~/.local/state/hxsim; "" when there is none ($HXSIM_STATE_DIR set but empty).
std::string stateDirectory();

// The detail of a failed operation whose store gave errno value err.
std::string storageFailure(int err);

}  // namespace hxsim
