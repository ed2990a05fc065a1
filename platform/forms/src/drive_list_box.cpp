#include "forms/lists.h"

#include "list_places.h"

namespace forms {

DriveListBox::DriveListBox(QWidget* parent, std::shared_ptr<const fs::DriveTable> drives)
    : QComboBox(parent), drives_(detail::tableOrHost(std::move(drives)))
{
    setAccessibleName(QStringLiteral("Drives"));
    for (const fs::Drive& drive : drives_->drives()) addItem(QString::fromUtf8(drive.designation()));
    setDrive(drives_->currentDrive().designation());

    // activated comes only from the user's choice, by mouse or keyboard, never from setDrive.
    connect(this, &QComboBox::activated, this, [this](int row) {
        if (row == chosen_) return;
        chosen_ = row;
        emit changed();
    });
}

std::string DriveListBox::drive() const
{
    return drives_->drives()[static_cast<std::size_t>(currentIndex())].designation();
}

void DriveListBox::setDrive(const std::string& designation)
{
    const fs::Drive& drive = drives_->driveOf(designation);
    chosen_ = static_cast<int>(&drive - drives_->drives().data());
    setCurrentIndex(chosen_);
}

}  // namespace forms
