// Board storage that outlives device objects: the system flash (NOR semantics) and the FPGA
// reset profiles.
#include "world.h"

#include <algorithm>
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

// A null entry stands for an erased sector, so new storage starts as all ones; FlashWrite ANDs
// into it and could not set a bit later. The board owns the buffer and an erase frees it, so the
// pointer must not be kept.
unsigned char *sectorForWrite(Board &b, size_t index) {
    auto &s = b.flash.sectors[index];
    if (!s) {
        s.reset(new unsigned char[b.spec.flash.sectorSize]);
        std::memset(s.get(), 0xFF, b.spec.flash.sectorSize);
    }
    return s.get();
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
        // Freeing the buffer is the erase: FlashRead reports a null sector as 0xFF. Erasing an
        // erased sector is harmless.
        b.flash.sectors[sector].reset();
        return hxCDrovel_NoError;
    });
}

// All checks come before the first byte changes, so a rejected write leaves the flash as it was.
// Bits return to 1 only through FlashEraseSector.
HX_FUNCTION(int, hxDrovel_FlashWrite, (hxDrovel_HANDLE h, UINT32 address, int length, const unsigned char *data),
            h, address, length, data) {
    return withBoard(h, "FlashWrite", [&](hxDrovel_s &d, Board &b) -> int {
        const hxTFlashLayout &f = b.spec.flash;
        // A negative length must be refused before the casts, which would turn it into a huge
        // unsigned value.
        if (!data || length <= 0 || address % f.pageSize || static_cast<UINT32>(length) % f.pageSize ||
            !inside(userRange(f), address, static_cast<std::uint64_t>(length)))
            return d.fail(hxCDrovel_InvalidParameter, "FlashWrite",
                          "whole pages inside the user sectors, from a page boundary");
        std::uint64_t at = address, left = static_cast<std::uint64_t>(length);
        const unsigned char *src = data;
        while (left) {
            size_t sector = static_cast<size_t>(at / f.sectorSize), offset = static_cast<size_t>(at % f.sectorSize);
            // Each pass stops at a sector boundary because sectors are separate buffers. With
            // 65536-byte sectors, 512 bytes at 196352 go as 256 into sector 2 and 256 into sector
            // 3.
            size_t n = static_cast<size_t>(std::min<std::uint64_t>(left, f.sectorSize - offset));
            unsigned char *dst = sectorForWrite(b, sector) + offset;
            // Writing 0x3C over 0xF0 leaves 0x30.
            for (size_t i = 0; i < n; ++i) dst[i] &= src[i];  // programming only clears bits
            at += n;
            src += n;
            left -= n;
        }
        return hxCDrovel_NoError;
    });
}

// Unlike writes, reads need no page alignment, and a zero length is accepted even with null data,
// provided the address is within the user range or at its end.
HX_FUNCTION(int, hxDrovel_FlashRead, (hxDrovel_HANDLE h, UINT32 address, int length, unsigned char *data),
            h, address, length, data) {
    return withBoard(h, "FlashRead", [&](hxDrovel_s &d, Board &b) -> int {
        const hxTFlashLayout &f = b.spec.flash;
        if (length < 0 || (length > 0 && !data) || !inside(userRange(f), address, static_cast<std::uint64_t>(length)))
            return d.fail(hxCDrovel_InvalidParameter, "FlashRead", "range must lie inside the user sectors");
        std::uint64_t at = address, left = static_cast<std::uint64_t>(length);
        unsigned char *dst = data;
        while (left) {
            size_t sector = static_cast<size_t>(at / f.sectorSize), offset = static_cast<size_t>(at % f.sectorSize);
            size_t n = static_cast<size_t>(std::min<std::uint64_t>(left, f.sectorSize - offset));
            const auto &s = b.flash.sectors[sector];
            if (s) {
                std::memcpy(dst, s.get() + offset, n);
            } else {
                // Reading an erased sector allocates nothing.
                std::memset(dst, 0xFF, n);
            }
            at += n;
            dst += n;
            left -= n;
        }
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_GetFPGAResetProfileWithSize,
            (hxDrovel_HANDLE h, int method, hxTFPGAResetProfile *profile, int size), h, method, profile, size) {
    return withBoard(h, "GetFPGAResetProfile", [&](hxDrovel_s &d, Board &b) -> int {
        if (int bad = profileChecks(d, b, "GetFPGAResetProfile", method, profile, size)) return bad;
        const auto &stored = b.profiles[method];
        if (!stored) return d.fail(hxCDrovel_InvalidResetProfile, "GetFPGAResetProfile", "none stored for this method");
        std::memcpy(profile, stored.get(), sizeof *profile);
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_SetFPGAResetProfileWithSize,
            (hxDrovel_HANDLE h, int method, const hxTFPGAResetProfile *profile, int size), h, method, profile, size) {
    return withBoard(h, "SetFPGAResetProfile", [&](hxDrovel_s &d, Board &b) -> int {
        if (int bad = profileChecks(d, b, "SetFPGAResetProfile", method, profile, size)) return bad;
        // Checked before the stored record is touched, so a rejected profile leaves the previous
        // one in place.
        if (profile->magic != hxFPGARESETPROFILE_MAGIC)
            return d.fail(hxCDrovel_InvalidResetProfile, "SetFPGAResetProfile", "wrong magic value");
        auto &stored = b.profiles[method];
        if (!stored) stored.reset(new hxTFPGAResetProfile);
        std::memcpy(stored.get(), profile, sizeof *profile);
        return hxCDrovel_NoError;
    });
}
