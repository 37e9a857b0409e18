/*
 * Sets an encoder's properties from text, by name. A name is looked up among the properties
 * offered for the encoder, its text is converted and checked by the property's type, and only a
 * value that passed reaches the element. A refusal comes back as false with a message that lists
 * what would be accepted. The class at the end puts this behind the CompressorSettings interface
 * for one encoder.
 */
#include "devices/encoder_setting_text.h"

#include "devices/encoder_settings.h"
#include "gst/value.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace media {
namespace {

std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 127 can be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A whole-text signed integer; false for anything else (blanks, a fraction, an overflow).
bool parseSigned(const std::string& text, long long* out) {
    // strtoll would skip leading blanks by itself, so they are refused before it runs.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    // strtoll does not reset errno on success, so an old ERANGE would otherwise look like an
    // overflow of this text.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: "0x10" is 16 and "010" is 8. Whatever is left at end,
    // as the "a" of "12a", makes the text invalid.
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno == ERANGE || !end || *end) return false;
    *out = v;
    return true;
}

bool parseUnsigned(const std::string& text, unsigned long long* out) {
    // strtoull accepts a minus and wraps the result, so "-1" would become 18446744073709551615;
    // the sign is refused first.
    if (text.empty() || text[0] == '-' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno == ERANGE || !end || *end) return false;
    *out = v;
    return true;
}

bool parseDouble(const std::string& text, double* out) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan". A NaN must stop here, since it compares false with both
    // bounds and would pass the callers' range checks.
    if (errno == ERANGE || !end || *end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

template <typename T> std::string range(const char* kind, T lo, T hi) {
    std::ostringstream s;
    s << kind << " from " << lo << " to " << hi;
    return s.str();
}

std::string enumNicks(GEnumClass* c) {
    std::string out;
    for (guint i = 0; i < c->n_values; ++i) out += (i ? ", " : "") + std::string(c->values[i].value_nick);
    return out;
}

std::string flagNicks(GFlagsClass* c) {
    std::string out;
    for (guint i = 0; i < c->n_values; ++i) out += (i ? ", " : "") + std::string(c->values[i].value_nick);
    return out;
}

// Returns false in every case, so that a caller can report and leave in one statement. The error
// pointer may be null.
bool fail(std::string* error, GParamSpec* p, const std::string& text) {
    if (error) *error = "\"" + text + "\" is not allowed for " + p->name + ": " + allowedValues(p);
    return false;
}

}  // namespace

// Null also for a property the element has but offeredProperties() leaves out. The name must match
// exactly, including case.
GParamSpec* offeredProperty(GstElement* encoder, const std::string& name) {
    for (GParamSpec* p : offeredProperties(encoder))
        if (name == p->name) return p;
    return nullptr;
}

std::string allowedValues(GParamSpec* p) {
    // Each enum or flags property has a type of its own; the fundamental type brings them all to
    // one case. The cases match those of valueFromText(), so a message describes what that
    // function accepts.
    switch (G_TYPE_FUNDAMENTAL(p->value_type)) {
    case G_TYPE_BOOLEAN: return "true or false";
    case G_TYPE_INT: return range("an integer", G_PARAM_SPEC_INT(p)->minimum, G_PARAM_SPEC_INT(p)->maximum);
    case G_TYPE_UINT: return range("an integer", G_PARAM_SPEC_UINT(p)->minimum, G_PARAM_SPEC_UINT(p)->maximum);
    case G_TYPE_LONG: return range("an integer", G_PARAM_SPEC_LONG(p)->minimum, G_PARAM_SPEC_LONG(p)->maximum);
    case G_TYPE_ULONG: return range("an integer", G_PARAM_SPEC_ULONG(p)->minimum, G_PARAM_SPEC_ULONG(p)->maximum);
    case G_TYPE_INT64: return range("an integer", G_PARAM_SPEC_INT64(p)->minimum, G_PARAM_SPEC_INT64(p)->maximum);
    case G_TYPE_UINT64: return range("an integer", G_PARAM_SPEC_UINT64(p)->minimum, G_PARAM_SPEC_UINT64(p)->maximum);
    case G_TYPE_FLOAT: return range("a number", G_PARAM_SPEC_FLOAT(p)->minimum, G_PARAM_SPEC_FLOAT(p)->maximum);
    case G_TYPE_DOUBLE: return range("a number", G_PARAM_SPEC_DOUBLE(p)->minimum, G_PARAM_SPEC_DOUBLE(p)->maximum);
    case G_TYPE_STRING: return "a text";
    case G_TYPE_ENUM: return "one of " + enumNicks(G_PARAM_SPEC_ENUM(p)->enum_class);
    case G_TYPE_FLAGS: return "a combination joined by + of " + flagNicks(G_PARAM_SPEC_FLAGS(p)->flags_class);
    default: return "a value this program cannot set";
    }
}

// The value must come in zeroed, as g_value_init() requires. It is initialised before the text is
// read, so it needs unsetting after a false return too.
bool valueFromText(GParamSpec* p, const std::string& text, GValue* value, std::string* error) {
    g_value_init(value, p->value_type);
    long long s = 0;
    unsigned long long u = 0;
    double d = 0;
    switch (G_TYPE_FUNDAMENTAL(p->value_type)) {
    case G_TYPE_BOOLEAN: {
        // Case is ignored for booleans only; enum and flag names are looked up as written.
        const std::string t = lower(text);
        if (t == "true" || t == "yes" || t == "on" || t == "1") g_value_set_boolean(value, TRUE);
        else if (t == "false" || t == "no" || t == "off" || t == "0") g_value_set_boolean(value, FALSE);
        else return fail(error, p, text);
        return true;
    }
    case G_TYPE_INT:
        // The range is checked in the wide type, before the cast: 4294967297 cast to a 32-bit int
        // first would become 1 and could pass.
        if (!parseSigned(text, &s) || s < G_PARAM_SPEC_INT(p)->minimum || s > G_PARAM_SPEC_INT(p)->maximum) return fail(error, p, text);
        g_value_set_int(value, int(s));
        return true;
    case G_TYPE_LONG:
        if (!parseSigned(text, &s) || s < G_PARAM_SPEC_LONG(p)->minimum || s > G_PARAM_SPEC_LONG(p)->maximum) return fail(error, p, text);
        g_value_set_long(value, long(s));
        return true;
    case G_TYPE_INT64:
        if (!parseSigned(text, &s) || s < G_PARAM_SPEC_INT64(p)->minimum || s > G_PARAM_SPEC_INT64(p)->maximum) return fail(error, p, text);
        g_value_set_int64(value, s);
        return true;
    case G_TYPE_UINT:
        if (!parseUnsigned(text, &u) || u < G_PARAM_SPEC_UINT(p)->minimum || u > G_PARAM_SPEC_UINT(p)->maximum) return fail(error, p, text);
        g_value_set_uint(value, guint(u));
        return true;
    case G_TYPE_ULONG:
        if (!parseUnsigned(text, &u) || u < G_PARAM_SPEC_ULONG(p)->minimum || u > G_PARAM_SPEC_ULONG(p)->maximum) return fail(error, p, text);
        g_value_set_ulong(value, gulong(u));
        return true;
    case G_TYPE_UINT64:
        if (!parseUnsigned(text, &u) || u < G_PARAM_SPEC_UINT64(p)->minimum || u > G_PARAM_SPEC_UINT64(p)->maximum) return fail(error, p, text);
        g_value_set_uint64(value, u);
        return true;
    case G_TYPE_FLOAT:
        if (!parseDouble(text, &d) || d < G_PARAM_SPEC_FLOAT(p)->minimum || d > G_PARAM_SPEC_FLOAT(p)->maximum) return fail(error, p, text);
        g_value_set_float(value, float(d));
        return true;
    case G_TYPE_DOUBLE:
        if (!parseDouble(text, &d) || d < G_PARAM_SPEC_DOUBLE(p)->minimum || d > G_PARAM_SPEC_DOUBLE(p)->maximum) return fail(error, p, text);
        g_value_set_double(value, d);
        return true;
    case G_TYPE_STRING:
        g_value_set_string(value, text.c_str());
        return true;
    case G_TYPE_ENUM: {
        GEnumClass* c = G_PARAM_SPEC_ENUM(p)->enum_class;
        // The nick is tried first, then the full name, and a number last, so a nick made of digits
        // wins over the enum value of that number.
        GEnumValue* e = g_enum_get_value_by_nick(c, text.c_str());
        if (!e) e = g_enum_get_value_by_name(c, text.c_str());
        // g_enum_get_value() takes a gint, so a larger number is refused here instead of being cut
        // to some other value. A number that the enum does not define gives null and fails below.
        if (!e && parseSigned(text, &s) && s >= std::numeric_limits<gint>::min() && s <= std::numeric_limits<gint>::max())
            e = g_enum_get_value(c, gint(s));
        if (!e) return fail(error, p, text);
        g_value_set_enum(value, e->value);
        return true;
    }
    case G_TYPE_FLAGS: {
        GFlagsClass* c = G_PARAM_SPEC_FLAGS(p)->flags_class;
        guint flags = 0;
        if (parseUnsigned(text, &u)) {
            // A number may use only bits the type defines: with a mask of 7, "5" is taken and "8"
            // is refused. The first test keeps the cast from dropping high bits.
            if (u > std::numeric_limits<guint>::max() || (guint(u) & ~c->mask)) return fail(error, p, text);
            flags = guint(u);
        } else {
            std::stringstream parts(text);
            std::string part;
            // Each part adds its bits, so naming a flag twice changes nothing. Blanks around the +
            // are not trimmed and become part of the name looked up.
            while (std::getline(parts, part, '+')) {
                GFlagsValue* f = g_flags_get_value_by_nick(c, part.c_str());
                if (!f) f = g_flags_get_value_by_name(c, part.c_str());
                if (!f) return fail(error, p, text);
                flags |= f->value;
            }
            // An empty text yields no parts, so the loop never runs and would leave 0 as if it had
            // been asked for. "0" is the way to ask for no flags.
            if (text.empty()) return fail(error, p, text);
        }
        g_value_set_flags(value, flags);
        return true;
    }
    default:
        return fail(error, p, text);
    }
}

bool setOfferedPropertyFromText(GstElement* encoder, const std::string& name, const std::string& text, std::string* error) {
    GParamSpec* p = offeredProperty(encoder, name);
    if (!p) {
        // An unknown name is answered with the names that would work, or with the fact that there
        // are none.
        if (error) {
            std::string names;
            for (GParamSpec* o : offeredProperties(encoder)) names += (names.empty() ? "" : ", ") + std::string(o->name);
            *error = names.empty() ? "the compressor has no settings" : "no setting \"" + name + "\"; the compressor offers " + names;
        }
        return false;
    }
    OwnedValue v;
    bool ok = valueFromText(p, text, v.get(), error);
    // Reached only with a converted value, so a refused text leaves the encoder's property as it
    // was.
    if (ok) g_object_set_property(G_OBJECT(encoder), p->name, v.get());
    return ok;
}

namespace {

class EncoderSettingsByName : public CompressorSettings {
public:
    // Holds a reference of its own, so the encoder stays alive as long as this object, even when
    // the filter is gone.
    explicit EncoderSettingsByName(GstElement* encoder) : encoder_(ElementPtr::ref(encoder)) {}
    std::vector<std::string> names() const override {
        std::vector<std::string> out;
        for (GParamSpec* p : offeredProperties(encoder_.get())) out.emplace_back(p->name);
        return out;
    }
    bool offers(const std::string& name) const override { return offeredProperty(encoder_.get(), name) != nullptr; }
    bool set(const std::string& name, const std::string& value, std::string* error) override {
        return setOfferedPropertyFromText(encoder_.get(), name, value, error);
    }
    // set() changes just this encoder; remembering its settings is a separate step that the caller
    // must ask for.
    void keep() override { rememberEncoderSettings(encoder_.get()); }

private:
    ElementPtr encoder_;
};

}  // namespace

std::shared_ptr<CompressorSettings> makeCompressorSettings(GstElement* encoder) {
    return std::make_shared<EncoderSettingsByName>(encoder);
}

}  // namespace media
