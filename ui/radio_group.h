#pragma once
// TRadioGroup: a group box of radio buttons, one selectable item index (-1 for none).

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QStringList>

#include <functional>

class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
    int ItemIndex() const;
    void setItemIndex(int index);  // from code: raises no click
    QRadioButton* button(int index) const;
    int count() const;
    // Raised when the user selects an item.
    std::function<void()> OnClick;

private:
    QButtonGroup* group_;
};
