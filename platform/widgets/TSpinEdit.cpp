/*
 * Lets a whole number outside the range stand while it is typed, then swaps it for the nearer
 * bound in fixup.
 */
#include "TSpinEdit.h"

#include <algorithm>
#include <optional>

namespace {

std::optional<qlonglong> WholeNumber(const QString& text)
{
    // Blanks around the number are accepted; one beyond 64 bits yields nothing.
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qlonglong>(value) : std::nullopt;
}

} // namespace

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent)
{
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

QValidator::State TSpinEdit::validate(QString& input, int& pos) const
{
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state != QValidator::Invalid)
        return state;
    // Out of range but a number: kept while typing, corrected by fixup.
    return WholeNumber(input) ? QValidator::Intermediate : QValidator::Invalid;
}

void TSpinEdit::fixup(QString& input) const
{
    if (const auto value = WholeNumber(input)) {
        // Clamped before the cast: with a maximum of 100, 5000000000 becomes 100 instead of being
        // cut to an int.
        input = textFromValue(static_cast<int>(std::clamp<qlonglong>(*value, minimum(), maximum())));
        return;
    }
    QSpinBox::fixup(input);
}
