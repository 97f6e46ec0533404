// The FPGA design of a board and its endpoints: configuration, wires, triggers, pipes, block
// pipes, registers; and the board's I2C EEPROM.
#include "world.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

using namespace hxsim;

// fillCounter copies words into the caller's buffer in host byte order, with no swapping. Word 1
// has to come out as bytes 01 00 00 00, which holds only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pipe words are little-endian");

namespace {

// Exactly eight characters with no terminator, so it must be compared by size with memcmp and not
// as a C string.
constexpr char kBitstreamMagic[8] = {'H', 'X', 'S', 'I', 'M', 'B', 'I', 'T'};

// Result of reading a configuration: NoError, FileError or InvalidBitstream.
int checkBitstream(const unsigned char *data, size_t length) {
    // The length test comes first, so memcmp does not read past a short buffer and is not reached
    // for a null pointer with length 0. Bytes after the header are not looked at.
    if (length < sizeof kBitstreamMagic || std::memcmp(data, kBitstreamMagic, sizeof kBitstreamMagic) != 0)
        return hxCDrovel_InvalidBitstream;
    return hxCDrovel_NoError;
}

// Reads at most the eight header bytes. Each failing path fills why, and success leaves it as it
// was.
int readBitstreamHeader(const char *path, std::string &why) {
    // Non-blocking open and a regular-file check, so that a named pipe or device node cannot
    // hang the caller.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot open '") + path + "': " + std::strerror(errno);
        return hxCDrovel_FileError;
    }
    struct stat st;
    // The check is made on the open descriptor and not on the path, so the file tested is the very
    // one that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = std::string("not a regular file: '") + path + "'";
        return hxCDrovel_FileError;
    }
    unsigned char head[sizeof kBitstreamMagic];
    size_t got = 0;
    // A read may deliver fewer bytes than asked for or be interrupted by a signal, hence the loop.
    // It ends with eight bytes or at the end of the file.
    while (got < sizeof head) {
        ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            why = std::string("cannot read '") + path + "': " + std::strerror(errno);
            return hxCDrovel_FileError;
        }
        // An early end of file is not a file error. A file of five bytes leaves got at 5, and
        // checkBitstream then reports it as InvalidBitstream.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    int status = checkBitstream(head, got);
    if (status != hxCDrovel_NoError) why = "no HXSIMBIT header";
    return status;
}

// Shared by both configuration functions once the header has been accepted. The board's design
// state and the handle's host state are cleared together, so values latched from the former design
// are not read as if they came from the new one.
void loadDesign(hxDrovel_s &d, Board &b) {
    b.designLoaded = true;
    b.clearDesignState();
    d.clearHostState();
}

// Every transfer to or from the design needs one to be loaded.
#define HX_NEED_DESIGN(d, b, op) \
    if (!(b).designLoaded) return (d).fail(hxCDrovel_Failed, op, "no FPGA design loaded")

// Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, while 48 & 47 is 32.
// The v > 0 test is needed because 0 would otherwise pass, and it also turns away negative sizes.
bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// The endless counter source of pipe-out 0xA1: 32-bit little-endian words 0, 1, 2, ...
// Generated 16 words per step with vector stores (memcpy of a vector is an unaligned store).
typedef UINT32 Words4 __attribute__((vector_size(16)));
// The counter belongs to the board, so each read goes on where the last one stopped. With counter
// at 100 and 18 words, the vector loop writes 100 to 115, the tail loop writes 116 and 117, and
// counter becomes 118. The unsigned arithmetic wraps to 0 after 4294967295. With 0 words neither
// loop runs, so dst may be null.
void fillCounter(unsigned char *dst, size_t words, UINT32 &counter) {
    const UINT32 c = counter;
    Words4 v0 = {c, c + 1, c + 2, c + 3};
    Words4 v1 = v0 + 4, v2 = v0 + 8, v3 = v0 + 12;
    size_t i = 0;
    for (; i + 16 <= words; i += 16) {
        unsigned char *p = dst + i * 4;
        std::memcpy(p, &v0, 16);
        std::memcpy(p + 16, &v1, 16);
        std::memcpy(p + 32, &v2, 16);
        std::memcpy(p + 48, &v3, 16);
        // Each vector moves on by 16, not 4, because one step writes all four of them.
        v0 += 16;
        v1 += 16;
        v2 += 16;
        v3 += 16;
    }
    for (; i < words; ++i) {
        // Computed from the starting value and the word index, so it is right whether or not the
        // vector loop ran.
        UINT32 w = c + static_cast<UINT32>(i);
        std::memcpy(dst + i * 4, &w, 4);
    }
    counter = c + static_cast<UINT32>(words);
}

// The rules every pipe and block-pipe transfer checks after its endpoint: hxCDrovel_NoError, or
// the failure (recorded as the device's last error).
int checkTransfer(hxDrovel_s &d, const char *op, int blockSize, int length, const void *data) {
    // The order decides which error a caller sees. With block size 64, a length of 102 gives
    // DataAlignmentError, while 100 passes that test and then fails with InvalidBlockSize, as 100
    // % 64 is 36. A length of 0 passes, even with null data.
    if (length < 0 || (length > 0 && !data)) return d.fail(hxCDrovel_InvalidParameter, op, "bad buffer");
    // A block size of 0 marks a plain pipe transfer and skips the block rules. The value -1 that
    // the block-pipe functions put in place of a caller's 0 is non-zero, so it gets here and is
    // refused.
    if (blockSize && (!isPowerOfTwo(blockSize) || blockSize < 16 || blockSize > 16384))
        return d.fail(hxCDrovel_InvalidBlockSize, op, "a power of two from 16 to 16384");
    // The counter pipe is filled in whole words, so an odd remainder of bytes would never be
    // written.
    if (length % 4) return d.fail(hxCDrovel_DataAlignmentError, op, "length must be a multiple of 4");
    if (blockSize && length % blockSize) return d.fail(hxCDrovel_InvalidBlockSize, op, "must divide the length");
    return hxCDrovel_NoError;
}

// The write side of both pipe kinds. Endpoint 0x80 queues the bytes in the board's FIFO, from
// which pipe-out 0xA0 takes them; 0x81 drops the data and only counts it. The result is the number
// of bytes on success, otherwise an error code.
int transferIn(hxDrovel_s *h, const char *op, int ep, int blockSize, int length, const unsigned char *data) {
    return withBoard(h, op, [&](hxDrovel_s &d, Board &b) -> int {
        // Reset before the checks, and set again only at the very end, so that a transfer that
        // fails inside this callback reads back as 0.
        d.lastTransferLength = 0;
        HX_NEED_DESIGN(d, b, op);
        if (ep != 0x80 && ep != 0x81) return d.fail(hxCDrovel_InvalidEndpoint, op, "pipe-in endpoints are 0x80 and 0x81");
        // Works because NoError is zero: a non-zero result is a failure that checkTransfer has
        // already recorded.
        if (int failed = checkTransfer(d, op, blockSize, length, data)) return failed;
        if (ep == 0x80) {
            if (!b.fifo.write(data, static_cast<size_t>(length)))
                return d.fail(hxCDrovel_FIFOOverflow, op,
                              std::to_string(length) + " bytes written, " +
                                  std::to_string(Fifo::kCapacity - b.fifo.size()) + " free");
        } else {
            // Counts bytes, not words, and wraps at 32 bits. The host sees it at wire-out 0x3F
            // after UpdateWireOuts.
            b.sinkCount += static_cast<UINT32>(length);
        }
        d.lastTransferLength = length;
        return length;
    });
}

// Pipe-out 0xA2 is a source the design never fills: a read waits for the device object's timeout.
constexpr int kSilentPipe = 0xA2;

// Waits, holding no lock but the device object's waitM, until the timeout passes (true) or the
// object loses the board it had when the read began (false).
bool waitForTimeout(hxDrovel_s &d, unsigned attachment, const Board &b, int timeout) {
    auto ended = [&] {
        return d.attachment.load(std::memory_order_acquire) != attachment || !b.present.load(std::memory_order_acquire);
    };
    std::unique_lock lk(d.waitM);
    if (timeout <= 0) {
        d.waitCv.wait(lk, ended);
        return false;
    }
    return !d.waitCv.wait_for(lk, std::chrono::milliseconds(timeout), ended);
}

int transferOut(hxDrovel_s *h, const char *op, int ep, int blockSize, int length, unsigned char *data) {
    bool wait = false;
    int timeout = 0;
    unsigned attachment = 0;
    std::shared_ptr<Board> board;
    int result = withBoard(h, op, [&](hxDrovel_s &d, Board &b) -> int {
        d.lastTransferLength = 0;
        HX_NEED_DESIGN(d, b, op);
        if (ep != 0xA0 && ep != 0xA1 && ep != kSilentPipe)
            return d.fail(hxCDrovel_InvalidEndpoint, op, "pipe-out endpoints are 0xA0 to 0xA2");
        if (int failed = checkTransfer(d, op, blockSize, length, data)) return failed;
        if (ep == kSilentPipe) {
            if (length == 0) return 0;
            wait = true;
            timeout = d.timeout;
            attachment = d.attachment.load(std::memory_order_acquire);
            board = d.board;
            return 0;
        }
        if (ep == 0xA0) {
            if (!b.fifo.read(data, static_cast<size_t>(length)))
                return d.fail(hxCDrovel_FIFOUnderflow, op,
                              std::to_string(length) + " bytes requested, " + std::to_string(b.fifo.size()) + " queued");
        } else {
            fillCounter(data, static_cast<size_t>(length) / 4, b.counter);
        }
        d.lastTransferLength = length;
        return length;
    });
    if (!wait) return result;
    bool timedOut = waitForTimeout(*h, attachment, *board, timeout);
    std::string limit = timeout > 0 ? std::to_string(timeout) + " ms" : std::string("no time limit");
    std::lock_guard g(h->m);
    if (!timedOut)
        return h->fail(hxCDrovel_DeviceNotOpen, op,
                       "the board was closed, reset or removed while waiting for pipe-out 0xA2 (" + limit + ")");
    return h->fail(hxCDrovel_Timeout, op, "pipe-out 0xA2 gave no data within " + limit);
}

// Each of these four ranges spans 32 endpoints. Callers must pass the matching test before they
// subtract the range's base, as the difference, 0 to 31, indexes a per-endpoint array directly.
bool wireIn(int ep) { return ep >= 0x00 && ep <= 0x1F; }
bool wireOut(int ep) { return ep >= 0x20 && ep <= 0x3F; }
bool triggerIn(int ep) { return ep >= 0x40 && ep <= 0x5F; }
bool triggerOut(int ep) { return ep >= 0x60 && ep <= 0x7F; }

// The highest valid address is 0x3FF. Addresses are unsigned, so a single comparison against this
// count is a full range check.
constexpr UINT32 kRegisterCount = 0x400;

// A count of 0 is fine even with a null array. The zero NoError result lets callers test and
// return it in one if statement.
int badEntries(hxDrovel_s &d, const char *op, int count, const void *entries) {
    if (count < 0 || (count > 0 && !entries)) return d.fail(hxCDrovel_InvalidParameter, op, "bad entry array");
    return hxCDrovel_NoError;
}

constexpr int kEepromAddress = 0x50;
constexpr std::size_t kEepromSize = 256;

// The EEPROM's bytes as stored; one never written (or not of its size) is erased: all 0xFF.
void erasedUnlessWhole(std::string &eeprom) {
    if (eeprom.size() != kEepromSize) eeprom.assign(kEepromSize, '\xFF');
}

}  // namespace

// ---- configuration -------------------------------------------------------------------------

HX_FUNCTION(int, hxDrovel_ConfigureFPGA, (hxDrovel_HANDLE h, const char *path), h, path) {
    std::string why;
    // The file is read before withBoard is entered, which keeps slow disk access out of the board
    // callback. The outcome travels in status and why and is reported inside, where there is a
    // device to record it on.
    int status = path ? readBitstreamHeader(path, why) : hxCDrovel_InvalidParameter;
    if (!path) why = "null path";
    return withBoard(h, "ConfigureFPGA", [&](hxDrovel_s &d, Board &b) -> int {
        if (status != hxCDrovel_NoError) return d.fail(status, "ConfigureFPGA", why);
        loadDesign(d, b);
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_ConfigureFPGAFromMemory, (hxDrovel_HANDLE h, const unsigned char *data, UINT32 length),
            h, data, length) {
    return withBoard(h, "ConfigureFPGAFromMemory", [&](hxDrovel_s &d, Board &b) -> int {
        // Null data with length 0 gets past this test and is then refused by checkBitstream as
        // InvalidBitstream, since it is shorter than the header.
        if (!data && length > 0) return d.fail(hxCDrovel_InvalidParameter, "ConfigureFPGAFromMemory", "null data");
        int status = checkBitstream(data, length);
        if (status != hxCDrovel_NoError) return d.fail(status, "ConfigureFPGAFromMemory", "no HXSIMBIT header");
        loadDesign(d, b);
        return hxCDrovel_NoError;
    });
}

// Clears the same two states as loadDesign but does not set designLoaded, and it does not require
// a design to be loaded.
HX_FUNCTION(int, hxDrovel_ResetFPGA, (hxDrovel_HANDLE h), h) {
    return withBoard(h, "ResetFPGA", [&](hxDrovel_s &d, Board &b) -> int {
        b.clearDesignState();
        d.clearHostState();
        return hxCDrovel_NoError;
    });
}

// ---- wires and triggers --------------------------------------------------------------------

HX_FUNCTION(int, hxDrovel_UpdateWireIns, (hxDrovel_HANDLE h), h) {
    return withBoard(h, "UpdateWireIns", [&](hxDrovel_s &d, Board &b) -> int {
        HX_NEED_DESIGN(d, b, "UpdateWireIns");
        // Sends all wire-ins at once. SetWireInValue changes only the host's copy, so several
        // wires can be prepared first and then reach the design together.
        std::memcpy(b.wireIn, d.wireInHost, sizeof b.wireIn);
        return hxCDrovel_NoError;
    });
}

// Reads the host's copy, which is the value last set, whether or not UpdateWireIns has sent it. No
// loaded design is needed.
HX_FUNCTION(int, hxDrovel_GetWireInValue, (hxDrovel_HANDLE h, int endpoint, UINT32 *value), h, endpoint, value) {
    return withBoard(h, "GetWireInValue", [&](hxDrovel_s &d, Board &) -> int {
        if (!wireIn(endpoint)) return d.fail(hxCDrovel_InvalidEndpoint, "GetWireInValue", "wire-ins are 0x00 to 0x1F");
        if (!value) return d.fail(hxCDrovel_InvalidParameter, "GetWireInValue", "null value slot");
        *value = d.wireInHost[endpoint];
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_SetWireInValue, (hxDrovel_HANDLE h, int endpoint, UINT32 value, UINT32 mask),
            h, endpoint, value, mask) {
    return withBoard(h, "SetWireInValue", [&](hxDrovel_s &d, Board &) -> int {
        if (!wireIn(endpoint)) return d.fail(hxCDrovel_InvalidEndpoint, "SetWireInValue", "wire-ins are 0x00 to 0x1F");
        UINT32 &slot = d.wireInHost[endpoint];
        // Only bits set in mask change. With slot 0x00FF, value 0x1234 and mask 0x0F00, the kept
        // part is 0x00FF and the new part 0x0200, giving 0x02FF.
        slot = (slot & ~mask) | (value & mask);
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_UpdateWireOuts, (hxDrovel_HANDLE h), h) {
    return withBoard(h, "UpdateWireOuts", [&](hxDrovel_s &d, Board &b) -> int {
        HX_NEED_DESIGN(d, b, "UpdateWireOuts");
        // The design loops wires back: wire-in 0x05, once sent, appears at wire-out 0x25. Only the
        // first 31 are copied, because the last slot, wire-out 0x3F, carries the byte count of
        // pipe-in 0x81. Wire-in 0x1F therefore has no wire-out that shows it.
        std::memcpy(d.wireOutLatched, b.wireIn, 31 * sizeof(UINT32));
        d.wireOutLatched[31] = b.sinkCount;
        return hxCDrovel_NoError;
    });
}

// Gives the value latched by the last UpdateWireOuts, not the board's present one. A bad endpoint
// also yields 0, so only the recorded error tells it from a wire that is 0.
HX_FUNCTION(UINT32, hxDrovel_GetWireOutValue, (hxDrovel_HANDLE h, int endpoint), h, endpoint) {
    return valueWithBoard(h, "GetWireOutValue", UINT32(0), [&](hxDrovel_s &d, Board &) -> UINT32 {
        if (!wireOut(endpoint)) {
            d.fail(hxCDrovel_InvalidEndpoint, "GetWireOutValue", "wire-outs are 0x20 to 0x3F");
            return 0;
        }
        return d.wireOutLatched[endpoint - 0x20];
    });
}

HX_FUNCTION(int, hxDrovel_ActivateTriggerIn, (hxDrovel_HANDLE h, int endpoint, int bit), h, endpoint, bit) {
    return withBoard(h, "ActivateTriggerIn", [&](hxDrovel_s &d, Board &b) -> int {
        HX_NEED_DESIGN(d, b, "ActivateTriggerIn");
        if (!triggerIn(endpoint)) return d.fail(hxCDrovel_InvalidEndpoint, "ActivateTriggerIn", "trigger-ins are 0x40 to 0x5F");
        if (bit < 0 || bit > 31) return d.fail(hxCDrovel_InvalidParameter, "ActivateTriggerIn", "bit 0 to 31");
        // Triggers loop back as well: bit 3 of trigger-in 0x41 sets 0x8 in slot 1, which is read
        // at trigger-out 0x61. The OR keeps bits pending until the next UpdateTriggerOuts, and
        // activating the same bit twice before then counts once. The shift is done on an unsigned
        // 1 so that bit 31 is valid.
        b.triggerOut[endpoint - 0x40] |= UINT32(1) << bit;
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_UpdateTriggerOuts, (hxDrovel_HANDLE h), h) {
    return withBoard(h, "UpdateTriggerOuts", [&](hxDrovel_s &d, Board &b) -> int {
        HX_NEED_DESIGN(d, b, "UpdateTriggerOuts");
        // Latch first, then clear: the other way round the pending bits would be lost. Each
        // activation is thus delivered by one update, and a second update with nothing new in
        // between latches zeros.
        std::memcpy(d.triggerOutLatched, b.triggerOut, sizeof b.triggerOut);
        std::memset(b.triggerOut, 0, sizeof b.triggerOut);
        return hxCDrovel_NoError;
    });
}

// One matching bit is enough, and a mask of 0 always gives 0. Asking does not clear the latch, so
// the answer stays the same until the latched bits are replaced.
HX_FUNCTION(int, hxDrovel_IsTriggered, (hxDrovel_HANDLE h, int endpoint, UINT32 mask), h, endpoint, mask) {
    return valueWithBoard(h, "IsTriggered", 0, [&](hxDrovel_s &d, Board &) -> int {
        if (!triggerOut(endpoint)) {
            d.fail(hxCDrovel_InvalidEndpoint, "IsTriggered", "trigger-outs are 0x60 to 0x7F");
            return 0;
        }
        return (d.triggerOutLatched[endpoint - 0x60] & mask) != 0 ? 1 : 0;
    });
}

HX_FUNCTION(UINT32, hxDrovel_GetTriggerOutVector, (hxDrovel_HANDLE h, int endpoint), h, endpoint) {
    return valueWithBoard(h, "GetTriggerOutVector", UINT32(0), [&](hxDrovel_s &d, Board &) -> UINT32 {
        if (!triggerOut(endpoint)) {
            d.fail(hxCDrovel_InvalidEndpoint, "GetTriggerOutVector", "trigger-outs are 0x60 to 0x7F");
            return 0;
        }
        return d.triggerOutLatched[endpoint - 0x60];
    });
}

// ---- pipes ---------------------------------------------------------------------------------

HX_FUNCTION(int, hxDrovel_WriteToPipeIn, (hxDrovel_HANDLE h, int endpoint, int length, const unsigned char *data),
            h, endpoint, length, data) {
    // Block size 0 selects the plain pipe rules in checkTransfer, leaving just the buffer and the
    // multiple-of-4 tests.
    return transferIn(h, "WriteToPipeIn", endpoint, 0, length, data);
}

HX_FUNCTION(int, hxDrovel_ReadFromPipeOut, (hxDrovel_HANDLE h, int endpoint, int length, unsigned char *data),
            h, endpoint, length, data) {
    return transferOut(h, "ReadFromPipeOut", endpoint, 0, length, data);
}

HX_FUNCTION(int, hxDrovel_WriteToBlockPipeIn,
            (hxDrovel_HANDLE h, int endpoint, int blockSize, int length, const unsigned char *data),
            h, endpoint, blockSize, length, data) {
    // Without the change to -1, a caller's block size of 0 would skip the block rules and be
    // carried out as a plain pipe transfer instead of failing with InvalidBlockSize.
    if (blockSize == 0) blockSize = -1;  // 0 means "no block size" internally
    return transferIn(h, "WriteToBlockPipeIn", endpoint, blockSize, length, data);
}

HX_FUNCTION(int, hxDrovel_ReadFromBlockPipeOut,
            (hxDrovel_HANDLE h, int endpoint, int blockSize, int length, unsigned char *data),
            h, endpoint, blockSize, length, data) {
    if (blockSize == 0) blockSize = -1;
    return transferOut(h, "ReadFromBlockPipeOut", endpoint, blockSize, length, data);
}

HX_FUNCTION(int, hxDrovel_GetLastTransferLength, (hxDrovel_HANDLE h), h) {
    return valueWithBoard(h, "GetLastTransferLength", 0, [](hxDrovel_s &d, Board &) -> int { return d.lastTransferLength; });
}

// ---- registers -----------------------------------------------------------------------------

HX_FUNCTION(int, hxDrovel_ReadRegister, (hxDrovel_HANDLE h, UINT32 address, UINT32 *data), h, address, data) {
    return withBoard(h, "ReadRegister", [&](hxDrovel_s &d, Board &b) -> int {
        HX_NEED_DESIGN(d, b, "ReadRegister");
        if (!data) return d.fail(hxCDrovel_InvalidParameter, "ReadRegister", "null data slot");
        if (address >= kRegisterCount) return d.fail(hxCDrovel_Failed, "ReadRegister", "registers are 0x000 to 0x3FF");
        *data = b.registers[address];
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_WriteRegister, (hxDrovel_HANDLE h, UINT32 address, UINT32 data), h, address, data) {
    return withBoard(h, "WriteRegister", [&](hxDrovel_s &d, Board &b) -> int {
        HX_NEED_DESIGN(d, b, "WriteRegister");
        if (address >= kRegisterCount) return d.fail(hxCDrovel_Failed, "WriteRegister", "registers are 0x000 to 0x3FF");
        b.registers[address] = data;
        return hxCDrovel_NoError;
    });
}

// In each entry the address is input and data is output. Entries are handled in order, and the
// first bad address ends the call, with the entries before it already filled in.
HX_FUNCTION(int, hxDrovel_ReadRegisters, (hxDrovel_HANDLE h, int count, hxTRegisterEntry *entries), h, count, entries) {
    return withBoard(h, "ReadRegisters", [&](hxDrovel_s &d, Board &b) -> int {
        if (int bad = badEntries(d, "ReadRegisters", count, entries)) return bad;
        // Comes before the design check, so an empty list succeeds even when no design is loaded.
        if (count == 0) return hxCDrovel_NoError;
        HX_NEED_DESIGN(d, b, "ReadRegisters");
        for (int i = 0; i < count; ++i) {
            if (entries[i].address >= kRegisterCount)
                return d.fail(hxCDrovel_Failed, "ReadRegisters", "entry " + std::to_string(i) + ": registers are 0x000 to 0x3FF");
            entries[i].data = b.registers[entries[i].address];
        }
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_WriteRegisters, (hxDrovel_HANDLE h, int count, const hxTRegisterEntry *entries),
            h, count, entries) {
    return withBoard(h, "WriteRegisters", [&](hxDrovel_s &d, Board &b) -> int {
        if (int bad = badEntries(d, "WriteRegisters", count, entries)) return bad;
        if (count == 0) return hxCDrovel_NoError;
        HX_NEED_DESIGN(d, b, "WriteRegisters");
        // Nothing is undone on failure: if entry 1 of 3 has a bad address, entry 0 stays written
        // and entry 2 is not tried. When an address occurs twice, the later entry wins.
        for (int i = 0; i < count; ++i) {
            if (entries[i].address >= kRegisterCount)
                return d.fail(hxCDrovel_Failed, "WriteRegisters", "entry " + std::to_string(i) + ": registers are 0x000 to 0x3FF");
            b.registers[entries[i].address] = entries[i].data;
        }
        return hxCDrovel_NoError;
    });
}

// ---- I2C -----------------------------------------------------------------------------------

HX_FUNCTION(int, hxDrovel_ReadI2C, (hxDrovel_HANDLE h, int address, int length, unsigned char *data),
            h, address, length, data) {
    return withBoard(h, "ReadI2C", [&](hxDrovel_s &d, Board &b) -> int {
        if (length <= 0 || !data) return d.fail(hxCDrovel_InvalidParameter, "ReadI2C", "empty buffer");
        if (address != kEepromAddress) return d.fail(hxCDrovel_I2CNack, "ReadI2C", "no device at that address");
        std::string eeprom;
        bool found = false;
        if (int err = b.store->get(record::kEeprom, eeprom, found)) return d.fail(hxCDrovel_Failed, "ReadI2C", storageFailure(err));
        erasedUnlessWhole(eeprom);
        for (int i = 0; i < length; ++i) data[i] = static_cast<unsigned char>(eeprom[(b.i2cOffset + i) & 0xFF]);
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_WriteI2C, (hxDrovel_HANDLE h, int address, int length, const unsigned char *data),
            h, address, length, data) {
    return withBoard(h, "WriteI2C", [&](hxDrovel_s &d, Board &b) -> int {
        if (length <= 0 || !data) return d.fail(hxCDrovel_InvalidParameter, "WriteI2C", "empty buffer");
        if (address != kEepromAddress) return d.fail(hxCDrovel_I2CNack, "WriteI2C", "no device at that address");
        b.i2cOffset = data[0];
        if (length == 1) return hxCDrovel_NoError;  // sets the offset only
        int err = b.store->update(record::kEeprom, [&](std::string &eeprom, bool) {
            erasedUnlessWhole(eeprom);
            for (int i = 1; i < length; ++i) eeprom[(b.i2cOffset + i - 1) & 0xFF] = static_cast<char>(data[i]);
        });
        if (err) return d.fail(hxCDrovel_Failed, "WriteI2C", storageFailure(err));
        return hxCDrovel_NoError;
    });
}
