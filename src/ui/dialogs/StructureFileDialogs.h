#pragma once

#include <QFileDialog>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class FormatRegistry;

// The name filters of a registry filter text: split at every vertical bar, empty parts kept.
QStringList splitNameFilters(std::string_view filterText);
// The format id of the selected filter through the parallel id list; 0 when the filter is
// not in the list (exact, case-sensitive) or has no id.
std::uint16_t formatIdForFilter(const QStringList& filters, const std::vector<std::uint16_t>& ids,
                                const QString& selected);

// The open dialogs of structure and volumetric files: several existing files, detail view,
// the platform's own dialog where there is one. Each owns a format registry for its
// filters; selectedFormatId is the format of the filter the user picked, not one taken
// from the file name. GUI thread only.
class RegistryFileDialog : public QFileDialog {
public:
    ~RegistryFileDialog() override;
    std::uint16_t selectedFormatId() const;

protected:
    RegistryFileDialog(QWidget* parent, const QString& caption, bool volumetric);

private:
    std::unique_ptr<FormatRegistry> registry_;
    QStringList filters_;
    std::vector<std::uint16_t> ids_;
};

class StructureFileDialog final : public RegistryFileDialog {
public:
    StructureFileDialog(QWidget* parent, const QString& caption) : RegistryFileDialog(parent, caption, false) {}
};

class VolumetricFileDialog final : public RegistryFileDialog {
public:
    VolumetricFileDialog(QWidget* parent, const QString& caption) : RegistryFileDialog(parent, caption, true) {}
};
