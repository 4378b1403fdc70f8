/*
 * Turns a registry's filter text into the filter list of an open dialog, and the user's pick back
 * into a format id by its position in that list.
 */
#include "ui/dialogs/StructureFileDialogs.h"

#include "io/formats/FormatRegistry.h"

// Empty parts keep their place, because dropping one would shift every later filter against its
// id.
QStringList splitNameFilters(std::string_view filterText) {
    return QString::fromUtf8(filterText.data(), static_cast<qsizetype>(filterText.size()))
        .split(QLatin1Char('|'), Qt::KeepEmptyParts);
}

std::uint16_t formatIdForFilter(const QStringList& filters, const std::vector<std::uint16_t>& ids,
                                const QString& selected) {
    const qsizetype index = filters.indexOf(selected);
    // With two filters and one id, the second filter has index 1 and yields 0.
    if (index < 0 || static_cast<std::size_t>(index) >= ids.size()) return 0;
    return ids[static_cast<std::size_t>(index)];
}

RegistryFileDialog::RegistryFileDialog(QWidget* parent, const QString& caption, bool volumetric)
    : QFileDialog(parent, caption), registry_(std::make_unique<FormatRegistry>(true)) {
    filters_ = splitNameFilters(volumetric ? registry_->volumetricFilter : registry_->structureFilter);
    ids_ = volumetric ? registry_->volumetricFilterIds : registry_->structureFilterIds;
    setFileMode(QFileDialog::ExistingFiles);
    setViewMode(QFileDialog::Detail);
    setAcceptMode(QFileDialog::AcceptOpen);
    setOption(QFileDialog::DontUseNativeDialog, false);
    setNameFilters(filters_);
}

// Defined here because the header only forward-declares FormatRegistry, and unique_ptr needs the
// complete type to delete it.
RegistryFileDialog::~RegistryFileDialog() = default;

std::uint16_t RegistryFileDialog::selectedFormatId() const {
    return formatIdForFilter(filters_, ids_, selectedNameFilter());
}
