#include "radio_group.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace {

// Keeps the buttons in one column filling the group below its caption, each row the same
// height, as the group's size or font changes (the group has no layout that could resize it).
class ButtonArranger : public QObject {
public:
    ButtonArranger(QGroupBox* group, QButtonGroup* buttons) : QObject(group), group_(group), buttons_(buttons) {
        group->installEventFilter(this);
    }

    void arrange() {
        const QList<QAbstractButton*> list = buttons_->buttons();
        if (list.isEmpty()) return;
        const int captionHeight = QFontMetrics(group_->font()).height();
        const int space = group_->height() - captionHeight - 5;
        const int rowHeight = std::max(0, space / static_cast<int>(list.size()));
        const int top = captionHeight + 1 + (space % static_cast<int>(list.size())) / 2;
        for (QAbstractButton* b : list) {
            const int row = buttons_->id(b);
            b->setGeometry(8, top + row * rowHeight, std::max(0, group_->width() - 10), rowHeight);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == group_ && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
            arrange();
        return false;
    }

private:
    QGroupBox* group_;
    QButtonGroup* buttons_;
};

constexpr char kIndexBeforePress[] = "itemIndexBeforePress";

}  // namespace

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    group_->setExclusive(true);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items.at(i), this);
        group_->addButton(b, i);
    }
    (new ButtonArranger(this, group_))->arrange();

    // OnClick follows a user's choice of another item: clicking the item already chosen
    // changes nothing and raises nothing.
    connect(group_, &QButtonGroup::idPressed, this,
            [this](int) { group_->setProperty(kIndexBeforePress, group_->checkedId()); });
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        const QVariant before = group_->property(kIndexBeforePress);
        if (before.isValid() && before.toInt() == id) return;
        if (OnClick) OnClick();
    });
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::setItemIndex(int index) {
    if (QAbstractButton* b = group_->button(index)) {
        b->setChecked(true);
        return;
    }
    // No item: an exclusive group refuses to uncheck its last button, so lift it meanwhile.
    group_->setExclusive(false);
    for (QAbstractButton* b : group_->buttons()) b->setChecked(false);
    group_->setExclusive(true);
}

QRadioButton* TRadioGroup::button(int index) const { return static_cast<QRadioButton*>(group_->button(index)); }

int TRadioGroup::count() const { return static_cast<int>(group_->buttons().size()); }
