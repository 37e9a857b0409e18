#include "compressor_settings_dialog.h"

#include "devices/encoder_settings.h"
#include "gst/value.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <bit>
#include <climits>

namespace {

// An integer property's range and value, wide enough for every integer type.
using Wide = long double;
struct IntegerView {
    Wide minimum, maximum, value;
};

bool isInteger(GType t) {
    switch (t) {
    case G_TYPE_INT: case G_TYPE_UINT: case G_TYPE_LONG: case G_TYPE_ULONG: case G_TYPE_INT64: case G_TYPE_UINT64:
        return true;
    default:
        return false;
    }
}

IntegerView integerView(GParamSpec* p, const GValue& v) {
    switch (G_TYPE_FUNDAMENTAL(p->value_type)) {
    case G_TYPE_INT: return {Wide(G_PARAM_SPEC_INT(p)->minimum), Wide(G_PARAM_SPEC_INT(p)->maximum), Wide(g_value_get_int(&v))};
    case G_TYPE_UINT: return {Wide(G_PARAM_SPEC_UINT(p)->minimum), Wide(G_PARAM_SPEC_UINT(p)->maximum), Wide(g_value_get_uint(&v))};
    case G_TYPE_LONG: return {Wide(G_PARAM_SPEC_LONG(p)->minimum), Wide(G_PARAM_SPEC_LONG(p)->maximum), Wide(g_value_get_long(&v))};
    case G_TYPE_ULONG: return {Wide(G_PARAM_SPEC_ULONG(p)->minimum), Wide(G_PARAM_SPEC_ULONG(p)->maximum), Wide(g_value_get_ulong(&v))};
    case G_TYPE_INT64: return {Wide(G_PARAM_SPEC_INT64(p)->minimum), Wide(G_PARAM_SPEC_INT64(p)->maximum), Wide(g_value_get_int64(&v))};
    default: return {Wide(G_PARAM_SPEC_UINT64(p)->minimum), Wide(G_PARAM_SPEC_UINT64(p)->maximum), Wide(g_value_get_uint64(&v))};
    }
}

void setInteger(GValue* v, int x) {
    switch (G_TYPE_FUNDAMENTAL(G_VALUE_TYPE(v))) {
    case G_TYPE_INT: g_value_set_int(v, x); break;
    case G_TYPE_UINT: g_value_set_uint(v, guint(x)); break;
    case G_TYPE_LONG: g_value_set_long(v, x); break;
    case G_TYPE_ULONG: g_value_set_ulong(v, gulong(x)); break;
    case G_TYPE_INT64: g_value_set_int64(v, x); break;
    default: g_value_set_uint64(v, guint64(x)); break;
    }
}

int clampToInt(Wide x) { return int(std::clamp(x, Wide(INT_MIN), Wide(INT_MAX))); }

// Wide floating-point ranges are cut so that the spin box stays a sensible width.
constexpr double kFloatLimit = 1e9;

}  // namespace

TCompressorSettingsDialog::TCompressorSettingsDialog(GstElement* encoder, const QString& title, QWidget* owner)
    : QDialog(owner), encoder_(media::ElementPtr::ref(encoder)) {
    setWindowTitle(title);
    setModal(true);

    auto* form = new QWidget;
    auto* rows = new QFormLayout(form);
    std::vector<GParamSpec*> specs = media::offeredProperties(encoder);
    editors_.resize(specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
        GParamSpec* p = specs[i];
        editors_[i].param = p;
        QWidget* editor = makeEditor(p, i);
        const QString blurb = QString::fromUtf8(g_param_spec_get_blurb(p));
        auto* label = new QLabel(QString::fromUtf8(g_param_spec_get_nick(p)) + ":");
        label->setToolTip(blurb);
        label->setBuddy(editor);
        editor->setObjectName(QString::fromUtf8(p->name));
        editor->setToolTip(blurb);
        rows->addRow(label, editor);
    }

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    buttons->button(QDialogButtonBox::Cancel)->setText("Zrušit");
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        applyToEncoder();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
    QSize content = form->sizeHint();
    resize(std::max(content.width() + 60, 360), std::min(content.height() + 90, 560));
}

QWidget* TCompressorSettingsDialog::makeEditor(GParamSpec* p, size_t index) {
    const media::OwnedValue current = media::OwnedValue::ofProperty(G_OBJECT(encoder_.get()), p);
    Editor& e = editors_[index];
    auto edited = [this, index] { markEdited(index); };
    const GType type = G_TYPE_FUNDAMENTAL(p->value_type);

    if (isInteger(type)) {
        IntegerView view = integerView(p, *current.get());
        auto* box = new QSpinBox;
        box->setRange(clampToInt(view.minimum), clampToInt(view.maximum));
        box->setValue(clampToInt(view.value));
        connect(box, &QSpinBox::valueChanged, this, edited);
        e.read = [box](GValue* v) { setInteger(v, box->value()); };
        return box;
    }
    if (type == G_TYPE_FLOAT || type == G_TYPE_DOUBLE) {
        bool isFloat = type == G_TYPE_FLOAT;
        double lo = isFloat ? G_PARAM_SPEC_FLOAT(p)->minimum : G_PARAM_SPEC_DOUBLE(p)->minimum;
        double hi = isFloat ? G_PARAM_SPEC_FLOAT(p)->maximum : G_PARAM_SPEC_DOUBLE(p)->maximum;
        auto* box = new QDoubleSpinBox;
        box->setDecimals(3);
        box->setRange(std::max(lo, -kFloatLimit), std::min(hi, kFloatLimit));
        box->setValue(isFloat ? g_value_get_float(current.get()) : g_value_get_double(current.get()));
        connect(box, &QDoubleSpinBox::valueChanged, this, edited);
        e.read = [box, isFloat](GValue* v) {
            if (isFloat) g_value_set_float(v, float(box->value()));
            else g_value_set_double(v, box->value());
        };
        return box;
    }
    if (type == G_TYPE_BOOLEAN) {
        auto* box = new QCheckBox;
        box->setChecked(g_value_get_boolean(current.get()));
        connect(box, &QCheckBox::toggled, this, edited);
        e.read = [box](GValue* v) { g_value_set_boolean(v, box->isChecked()); };
        return box;
    }
    if (type == G_TYPE_STRING) {
        auto* line = new QLineEdit(QString::fromUtf8(g_value_get_string(current.get())));
        connect(line, &QLineEdit::textChanged, this, edited);
        e.read = [line](GValue* v) { g_value_set_string(v, line->text().toUtf8().constData()); };
        return line;
    }
    if (type == G_TYPE_ENUM) {
        GEnumClass* values = G_PARAM_SPEC_ENUM(p)->enum_class;
        auto* box = new QComboBox;
        for (guint i = 0; i < values->n_values; ++i) box->addItem(QString::fromUtf8(values->values[i].value_nick), values->values[i].value);
        box->setCurrentIndex(box->findData(g_value_get_enum(current.get())));
        connect(box, &QComboBox::currentIndexChanged, this, edited);
        e.read = [box](GValue* v) { g_value_set_enum(v, box->currentData().toInt()); };
        return box;
    }
    // Flags: one check box per single-bit value; other bits keep what they were.
    GFlagsClass* values = G_PARAM_SPEC_FLAGS(p)->flags_class;
    const guint initial = g_value_get_flags(current.get());
    auto* group = new QWidget;
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    std::vector<std::pair<QCheckBox*, guint>> boxes;
    guint shown = 0;
    for (guint i = 0; i < values->n_values; ++i) {
        guint bit = values->values[i].value;
        if (std::popcount(bit) != 1 || (shown & bit)) continue;
        auto* box = new QCheckBox(QString::fromUtf8(values->values[i].value_nick));
        box->setObjectName(QString::fromUtf8(values->values[i].value_nick));
        box->setToolTip(QString::fromUtf8(values->values[i].value_name));
        box->setChecked(initial & bit);
        connect(box, &QCheckBox::toggled, this, edited);
        column->addWidget(box);
        boxes.emplace_back(box, bit);
        shown |= bit;
    }
    e.read = [boxes, shown, initial](GValue* v) {
        guint flags = initial & ~shown;
        for (const auto& [box, bit] : boxes)
            if (box->isChecked()) flags |= bit;
        g_value_set_flags(v, flags);
    };
    return group;
}

void TCompressorSettingsDialog::applyToEncoder() {
    for (const Editor& e : editors_) {
        if (!e.edited) continue;  // untouched values stay exactly as they were
        media::OwnedValue v(e.param->value_type);
        e.read(v.get());
        g_object_set_property(G_OBJECT(encoder_.get()), e.param->name, v.get());
    }
}

bool showCompressorSettingsDialog(GstElement* encoder, const std::string& longName, media::WindowHandle owner) {
    const QString title = QStringLiteral("Nastavení kodeku – ") + QString::fromStdString(longName);
    TCompressorSettingsDialog dialog(encoder, title, static_cast<QWidget*>(owner));
    return dialog.exec() == QDialog::Accepted;
}

void installCompressorSettingsDialog() { media::setCompressDialogPresenter(showCompressorSettingsDialog); }
