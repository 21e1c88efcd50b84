#pragma once

#include <QSpinBox>

// A spin edit for whole numbers: any whole number may be typed, and one outside the range is brought back to the
// nearer bound when the field is left. (QSpinBox alone refuses the keystroke that would pass the upper bound.)
class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};
