// Board memory that outlives device objects and processes (storage.h): the system flash (NOR
// semantics) and the FPGA reset profiles.
#include "world.h"

#include <cstddef>
#include <cstring>

using namespace hxsim;

namespace {

// The end is exclusive and held in 64 bits, because one past the last user sector may be 2^32,
// which a 32-bit address cannot hold.
struct UserRange {
    std::uint64_t begin, end;  // byte addresses, end exclusive
};

// Widens before multiplying, and adds one because maxUserSector is itself a user sector. With
// 65536-byte sectors and user sectors 2 to 3 the range is 131072 to 262144.
UserRange userRange(const hxTFlashLayout &f) {
    return {std::uint64_t(f.minUserSector) * f.sectorSize, (std::uint64_t(f.maxUserSector) + 1) * f.sectorSize};
}

// Compares length with the room left rather than adding it to address, so the sum cannot wrap. The
// test against r.end must come first, or the subtraction would underflow. An empty range exactly
// at the end passes.
bool inside(const UserRange &r, std::uint64_t address, std::uint64_t length) {
    return address >= r.begin && address <= r.end && length <= r.end - address;
}

// A stored profile as SetFPGAResetProfile stores it (a file edited by hand may be neither).
bool validProfile(const std::string &stored) {
    if (stored.size() != sizeof(hxTFPGAResetProfile)) return false;
    UINT32 magic;
    std::memcpy(&magic, stored.data() + offsetof(hxTFPGAResetProfile, magic), sizeof magic);
    return magic == hxFPGARESETPROFILE_MAGIC;
}

// Both profile functions treat a nonzero result as failure and return it. The method must pass
// here before they use it as an index into the board's profiles.
int profileChecks(hxDrovel_s &d, Board &b, const char *op, int method, const void *profile, int size) {
    if (!b.spec.resetProfiles) return d.fail(hxCDrovel_UnsupportedFeature, op, "this board has no reset profiles");
    // The size must match exactly, since the callers copy a whole record whatever size was passed.
    if (!profile || size != static_cast<int>(sizeof(hxTFPGAResetProfile)))
        return d.fail(hxCDrovel_InvalidParameter, op, "record must be 4096 bytes");
    if (method != hxFPGACONFIGURATIONMETHOD_NVRAM && method != hxFPGACONFIGURATIONMETHOD_JTAG)
        return d.fail(hxCDrovel_InvalidParameter, op, "configuration method 0 or 1");
    return hxCDrovel_NoError;
}

}  // namespace

HX_FUNCTION(int, hxDrovel_FlashEraseSector, (hxDrovel_HANDLE h, UINT32 address), h, address) {
    return withBoard(h, "FlashEraseSector", [&](hxDrovel_s &d, Board &b) -> int {
        const hxTFlashLayout &f = b.spec.flash;
        UINT32 sector = address / f.sectorSize;
        if (address % f.sectorSize || sector < f.minUserSector || sector > f.maxUserSector)
            return d.fail(hxCDrovel_InvalidParameter, "FlashEraseSector", "not the first byte of a user sector");
        if (int err = b.store->eraseSector(sector)) return d.fail(hxCDrovel_Failed, "FlashEraseSector", storageFailure(err));
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_FlashWrite, (hxDrovel_HANDLE h, UINT32 address, int length, const unsigned char *data),
            h, address, length, data) {
    return withBoard(h, "FlashWrite", [&](hxDrovel_s &d, Board &b) -> int {
        const hxTFlashLayout &f = b.spec.flash;
        if (!data || length <= 0 || address % f.pageSize || static_cast<UINT32>(length) % f.pageSize ||
            !inside(userRange(f), address, static_cast<std::uint64_t>(length)))
            return d.fail(hxCDrovel_InvalidParameter, "FlashWrite",
                          "whole pages inside the user sectors, from a page boundary");
        if (int err = b.store->programFlash(address, static_cast<std::size_t>(length), data))
            return d.fail(hxCDrovel_Failed, "FlashWrite", storageFailure(err));
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_FlashRead, (hxDrovel_HANDLE h, UINT32 address, int length, unsigned char *data),
            h, address, length, data) {
    return withBoard(h, "FlashRead", [&](hxDrovel_s &d, Board &b) -> int {
        const hxTFlashLayout &f = b.spec.flash;
        if (length < 0 || (length > 0 && !data) || !inside(userRange(f), address, static_cast<std::uint64_t>(length)))
            return d.fail(hxCDrovel_InvalidParameter, "FlashRead", "range must lie inside the user sectors");
        if (length == 0) return hxCDrovel_NoError;
        if (int err = b.store->readFlash(address, static_cast<std::size_t>(length), data))
            return d.fail(hxCDrovel_Failed, "FlashRead", storageFailure(err));
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_GetFPGAResetProfileWithSize,
            (hxDrovel_HANDLE h, int method, hxTFPGAResetProfile *profile, int size), h, method, profile, size) {
    return withBoard(h, "GetFPGAResetProfile", [&](hxDrovel_s &d, Board &b) -> int {
        if (int bad = profileChecks(d, b, "GetFPGAResetProfile", method, profile, size)) return bad;
        std::string stored;
        bool found = false;
        if (int err = b.store->get(record::kResetProfile[method], stored, found))
            return d.fail(hxCDrovel_Failed, "GetFPGAResetProfile", storageFailure(err));
        if (!found || !validProfile(stored))
            return d.fail(hxCDrovel_InvalidResetProfile, "GetFPGAResetProfile", "none stored for this method");
        std::memcpy(profile, stored.data(), sizeof *profile);
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_SetFPGAResetProfileWithSize,
            (hxDrovel_HANDLE h, int method, const hxTFPGAResetProfile *profile, int size), h, method, profile, size) {
    return withBoard(h, "SetFPGAResetProfile", [&](hxDrovel_s &d, Board &b) -> int {
        if (int bad = profileChecks(d, b, "SetFPGAResetProfile", method, profile, size)) return bad;
        if (profile->magic != hxFPGARESETPROFILE_MAGIC)
            return d.fail(hxCDrovel_InvalidResetProfile, "SetFPGAResetProfile", "wrong magic value");
        std::string record(reinterpret_cast<const char *>(profile), sizeof *profile);
        if (int err = b.store->put(record::kResetProfile[method], record))
            return d.fail(hxCDrovel_Failed, "SetFPGAResetProfile", storageFailure(err));
        return hxCDrovel_NoError;
    });
}
