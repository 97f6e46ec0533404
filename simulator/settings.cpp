// Device settings (named string or unsigned 32-bit values stored per board), setting-name lists
// and sensor lists.
#include "world.h"

#include <cstring>

using namespace hxsim;

// Counted without the terminator and enforced only when a string is set; reading checks the length
// of the caller's own buffer instead.
constexpr size_t kMaxStringSetting = 255;  // a value and its terminator fit the 256-byte buffer

struct hxDeviceSettings_s {
    std::mutex m;  // taken after a board's lock, never before it
    // A private working copy: setting and deleting change only this map, and the board sees
    // nothing until hxDeviceSettings_Save.
    SettingMap values;
    // Tells an object that was never filled from a device from one whose board has since gone
    // away; saving fails for both.
    bool attached = false;
    // Weak, so that a settings object left lying around does not keep its board alive.
    std::weak_ptr<Board> board;
};

struct hxDeviceSettingNames_s {
    std::mutex m;
    std::vector<std::string> names;
};

struct hxDeviceSensors_s {
    std::mutex m;
    std::vector<hxTDeviceSensor> sensors;
};

namespace {

// Used by the functions that store a value, so an empty name can never be created through them.
// Lookups reject only a null key, and an empty one is simply searched for.
bool validKey(const char *key) { return key && *key; }

// ---- the board's saved settings, as stored in its memory -------------------------------------
// "HXSET1\n", then per setting: 'S' or 'I', the key's length (4 bytes, little-endian) and bytes,
// then for 'S' the value's length and bytes, for 'I' the value (4 bytes, little-endian).

constexpr char kSettingsMagic[] = "HXSET1\n";

void putWord(std::string &out, UINT32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string encodeSettings(const SettingMap &map) {
    std::string out = kSettingsMagic;
    for (const auto &[key, value] : map) {
        const std::string *text = std::get_if<std::string>(&value);
        out.push_back(text ? 'S' : 'I');
        putWord(out, static_cast<UINT32>(key.size()));
        out += key;
        if (text) {
            putWord(out, static_cast<UINT32>(text->size()));
            out += *text;
        } else {
            putWord(out, std::get<UINT32>(value));
        }
    }
    return out;
}

// The settings of a stored record; a record that is not one (damaged or edited) reads as none.
SettingMap decodeSettings(const std::string &in) {
    std::size_t at = sizeof kSettingsMagic - 1;
    if (in.compare(0, at, kSettingsMagic) != 0) return {};
    auto word = [&](UINT32 &v) {
        if (in.size() - at < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= UINT32(static_cast<unsigned char>(in[at + i])) << (8 * i);
        at += 4;
        return true;
    };
    auto bytes = [&](std::string &v, std::size_t limit) {
        UINT32 n;
        if (!word(n) || n > limit || in.size() - at < n) return false;
        v.assign(in, at, n);
        at += n;
        return v.find('\0') == std::string::npos;
    };
    SettingMap map;
    while (at < in.size()) {
        char kind = in[at++];
        std::string key, text;
        UINT32 number;
        if (!bytes(key, in.size()) || key.empty()) return {};
        if (kind == 'S' && bytes(text, kMaxStringSetting)) {
            map[key] = text;
        } else if (kind == 'I' && word(number)) {
            map[key] = number;
        } else {
            return {};
        }
    }
    return map;
}

template <class F>
int withSettings(hxDeviceSettings_HANDLE s, F &&f) {
    // The null test has to come before the lock, which is part of the object. The callback then
    // runs with the mutex held, so it must not lock the same settings again.
    if (!s) return hxCDrovel_InvalidParameter;
    std::lock_guard g(s->m);
    return f(*s);
}

}  // namespace

// ---- device side ---------------------------------------------------------------------------

HX_FUNCTION(int, hxDrovel_GetDeviceSettings, (hxDrovel_HANDLE h, hxDeviceSettings_HANDLE settings), h, settings) {
    return withBoard(h, "GetDeviceSettings", [&](hxDrovel_s &d, Board &b) -> int {
        if (!settings) return d.fail(hxCDrovel_InvalidParameter, "GetDeviceSettings", "null settings object");
        std::string stored;
        bool found = false;
        if (int err = b.store->get(record::kSettings, stored, found))
            return d.fail(hxCDrovel_Failed, "GetDeviceSettings", storageFailure(err));
        SettingMap saved = found ? decodeSettings(stored) : SettingMap();
        std::lock_guard g(settings->m);
        settings->values = std::move(saved);
        settings->attached = true;
        settings->board = d.board;
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDrovel_GetDeviceSensors, (hxDrovel_HANDLE h, hxDeviceSensors_HANDLE sensors), h, sensors) {
    return withBoard(h, "GetDeviceSensors", [&](hxDrovel_s &d, Board &b) -> int {
        if (!sensors) return d.fail(hxCDrovel_InvalidParameter, "GetDeviceSensors", "null sensor list");
        std::lock_guard g(sensors->m);
        // A copy taken at this moment; the list does not follow later sensor changes until it is
        // filled again.
        sensors->sensors = b.sensors;
        return hxCDrovel_NoError;
    });
}

// ---- settings ------------------------------------------------------------------------------

HX_FUNCTION(hxDeviceSettings_HANDLE, hxDeviceSettings_Construct, (void)) { return new hxDeviceSettings_s; }
HX_FUNCTION(void, hxDeviceSettings_Destruct, (hxDeviceSettings_HANDLE s), s) { delete s; }

HX_FUNCTION(int, hxDeviceSettings_GetString, (hxDeviceSettings_HANDLE s, const char *key, int length, char *buffer),
            s, key, length, buffer) {
    if (!buffer || length <= 0) return hxCDrovel_InvalidParameter;
    // Done before any lookup, so each later failure, even for a null settings handle, leaves an
    // empty string in the buffer and no stale text.
    buffer[0] = '\0';
    return withSettings(s, [&](hxDeviceSettings_s &o) -> int {
        if (!key) return hxCDrovel_InvalidParameter;
        auto it = o.values.find(key);
        if (it == o.values.end()) return hxCDrovel_Failed;
        const std::string *v = std::get_if<std::string>(&it->second);
        // A setting of the other kind is reported just like a missing one; an integer is not
        // turned into text.
        if (!v) return hxCDrovel_Failed;
        // The terminator needs room too, so "abc" fits a length of 4 but not 3. A value that is
        // too long is refused, not cut short.
        if (v->size() >= static_cast<size_t>(length)) return hxCDrovel_InvalidParameter;
        std::memcpy(buffer, v->c_str(), v->size() + 1);
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDeviceSettings_GetInt, (hxDeviceSettings_HANDLE s, const char *key, UINT32 *value), s, key, value) {
    return withSettings(s, [&](hxDeviceSettings_s &o) -> int {
        if (!key || !value) return hxCDrovel_InvalidParameter;
        auto it = o.values.find(key);
        if (it == o.values.end()) return hxCDrovel_Failed;
        const UINT32 *v = std::get_if<UINT32>(&it->second);
        if (!v) return hxCDrovel_Failed;
        *value = *v;
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDeviceSettings_SetString, (hxDeviceSettings_HANDLE s, const char *key, const char *value), s, key, value) {
    return withSettings(s, [&](hxDeviceSettings_s &o) -> int {
        // A value of 255 characters is accepted and one of 256 refused, and the old value then
        // stays in place.
        if (!validKey(key) || !value || std::strlen(value) > kMaxStringSetting) return hxCDrovel_InvalidParameter;
        o.values[key] = std::string(value);
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDeviceSettings_SetInt, (hxDeviceSettings_HANDLE s, const char *key, UINT32 value), s, key, value) {
    return withSettings(s, [&](hxDeviceSettings_s &o) -> int {
        if (!validKey(key)) return hxCDrovel_InvalidParameter;
        // Overwrites whatever the key held, including its kind: after this, reading a former
        // string setting as a string fails.
        o.values[key] = value;
        return hxCDrovel_NoError;
    });
}

HX_FUNCTION(int, hxDeviceSettings_List, (hxDeviceSettings_HANDLE s, hxDeviceSettingNames_HANDLE names), s, names) {
    if (!names) return hxCDrovel_InvalidParameter;
    // The names are gathered in a local list first, so the settings mutex is already free when the
    // names mutex is taken and the two are never held together.
    std::vector<std::string> list;
    int status = withSettings(s, [&](hxDeviceSettings_s &o) -> int {
        for (const auto &kv : o.values) list.push_back(kv.first);  // the map keeps byte order
        return hxCDrovel_NoError;
    });
    if (status != hxCDrovel_NoError) return status;
    std::lock_guard g(names->m);
    // Replaces the old list, which ends the life of the pointers that hxDeviceSettingNames_Get
    // returned from it.
    names->names = std::move(list);
    return hxCDrovel_NoError;
}

HX_FUNCTION(int, hxDeviceSettings_Delete, (hxDeviceSettings_HANDLE s, const char *key), s, key) {
    return withSettings(s, [&](hxDeviceSettings_s &o) -> int {
        if (!key) return hxCDrovel_InvalidParameter;
        // erase returns the number of entries removed, 1 or 0, so deleting an unknown key reports
        // failure.
        return o.values.erase(key) ? hxCDrovel_NoError : hxCDrovel_Failed;
    });
}

HX_FUNCTION(int, hxDeviceSettings_Save, (hxDeviceSettings_HANDLE s), s) {
    if (!s) return hxCDrovel_InvalidParameter;
    SettingMap copy;
    std::shared_ptr<Board> board;
    {
        std::lock_guard g(s->m);
        if (!s->attached) return hxCDrovel_Failed;
        copy = s->values;
        board = s->board.lock();
    }
    if (!board) return hxCDrovel_Failed;
    std::string record = encodeSettings(copy);
    std::lock_guard g(board->m);
    if (!board->present.load(std::memory_order_acquire)) return hxCDrovel_Failed;
    return board->store->put(record::kSettings, record) ? hxCDrovel_Failed : hxCDrovel_NoError;
}

// ---- setting names -------------------------------------------------------------------------

HX_FUNCTION(hxDeviceSettingNames_HANDLE, hxDeviceSettingNames_Construct, (void)) { return new hxDeviceSettingNames_s; }
HX_FUNCTION(void, hxDeviceSettingNames_Destruct, (hxDeviceSettingNames_HANDLE n), n) { delete n; }

HX_FUNCTION(int, hxDeviceSettingNames_GetCount, (hxDeviceSettingNames_HANDLE n), n) {
    if (!n) return 0;
    std::lock_guard g(n->m);
    return static_cast<int>(n->names.size());
}

HX_FUNCTION(const char *, hxDeviceSettingNames_Get, (hxDeviceSettingNames_HANDLE n, int index), n, index) {
    if (!n) return nullptr;
    std::lock_guard g(n->m);
    if (index < 0 || static_cast<size_t>(index) >= n->names.size()) return nullptr;
    // Points into the list, and the lock ends with this return. The text is valid only until the
    // list is filled again or destructed, so a caller that shares the list must copy it in time.
    return n->names[static_cast<size_t>(index)].c_str();
}

// ---- sensors -------------------------------------------------------------------------------

HX_FUNCTION(hxDeviceSensors_HANDLE, hxDeviceSensors_Construct, (void)) { return new hxDeviceSensors_s; }
HX_FUNCTION(void, hxDeviceSensors_Destruct, (hxDeviceSensors_HANDLE s), s) { delete s; }

HX_FUNCTION(int, hxDeviceSensors_GetSensorCount, (hxDeviceSensors_HANDLE s), s) {
    if (!s) return 0;
    std::lock_guard g(s->m);
    return static_cast<int>(s->sensors.size());
}

HX_FUNCTION(hxTDeviceSensor, hxDeviceSensors_GetSensor, (hxDeviceSensors_HANDLE s, int index), s, index) {
    hxTDeviceSensor r;
    // A null handle or an index out of range yields an all-zero record, as there is no status to
    // return. Callers should compare the index with the sensor count first.
    std::memset(&r, 0, sizeof r);
    if (!s) return r;
    std::lock_guard g(s->m);
    if (index >= 0 && static_cast<size_t>(index) < s->sensors.size()) r = s->sensors[static_cast<size_t>(index)];
    return r;
}
