#include "companydb/maintenance_checks.h"

#include <QPushButton>
#include <filesystem>

#include "platform/application.h"
#include "platform/form_base.h"
#include "shell/ostrel_form.h"
#include "storage/components/database_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/os_layer.h"
#include "storage/engine/engine_error.h"

namespace ostrel {

namespace {

// Whether the exclusive open of the Company table got as far as its data
// file, open exclusively, before it found the damage.
bool DamageFoundAfterExclusiveOpen(const vovida::EVOVIDAEngineError& Error) {
    // The BLOB file missing, not the data file.
    if (Error.ErrorCode == vovida::VOVIDA_OSENOENT)
        return vovida::DiskFileExists(vovida::ResolveFileName(frmOstrel->VOVIDADatabase1->Directory() + "/Company.dat"));
    return IsTableDamage(Error);
}

}  // namespace

void ProveExclusiveUse() {
    TVOVIDATable& company = *frmOstrel->tblCompany;
    try {
        company.Close();
        company.SetExclusive(true);
        try {
            company.Open();
        } catch (const vovida::EVOVIDAEngineError& error) {
            // A damaged Company table is found damaged only once its data file
            // is open, and the exclusive open of that file is what proves that
            // nobody else uses the company: the pack goes on and repairs it.
            if (!DamageFoundAfterExclusiveOpen(error)) throw;
        }
        company.Close();
        company.SetExclusive(false);
    } catch (const std::exception&) {
        try {
            company.Close();
            company.SetExclusive(false);
            company.Open();
        } catch (const std::exception&) {
            // The refusal below says what matters; the table opens on the next use.
        }
        throw vovida::EDatabaseError("No one else can be using " + Application().Title().toStdString());
    }
}

void CloseOtherWindows(const TForm& Self, std::initializer_list<const char*> Spared) {
    auto spared = [&](const QString& name) {
        if (name.startsWith(QLatin1String("frmPreview"), Qt::CaseInsensitive)) {
            for (const char* s : Spared) {
                if (QString::fromLatin1(s).compare(QLatin1String("frmPreview"), Qt::CaseInsensitive) == 0) return true;
            }
        }
        for (const char* s : Spared) {
            if (name.compare(QLatin1String(s), Qt::CaseInsensitive) == 0) return true;
        }
        return false;
    };
    const std::vector<TForm*> forms = Application().Forms();  // a copy: releasing changes nothing now
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        TForm* form = *it;
        if (form == frmOstrel || form == &Self) continue;
        if (form->isVisible()) {
            ReopenCompanyTable();
            throw vovida::EDatabaseError("All forms must be closed before running this option");
        }
        if (!spared(form->Name())) form->Release();
    }
}

void CloseCompanyDataSets(bool CloseSession) {
    TVOVIDASession& session = *frmOstrel->VOVIDASession1;
    if (session.GetDatabaseCount() > 0) session.GetDatabase(0)->CloseDataSets();
    if (CloseSession) session.Close();
}

void ReopenCompanyTable() {
    TVOVIDATable& company = *frmOstrel->tblCompany;
    if (company.Active()) return;
    company.SetExclusive(false);
    company.Open();
}

bool SameFolder(const QString& A, const QString& B) {
    auto bare = [](QString text) {
        while (text.size() > 1 && (text.endsWith('/') || text.endsWith('\\'))) text.chop(1);
        return text;
    };
    if (bare(A).compare(bare(B), Qt::CaseInsensitive) == 0) return true;
    // As spelled, then each resolved as the engine finds names (letter case
    // and the composed form of accents aside), in the file system's own form.
    auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
        std::error_code error;
        return std::filesystem::exists(a, error) && std::filesystem::exists(b, error) &&
               std::filesystem::equivalent(a, b, error) && !error;
    };
    return same(A.toStdString(), B.toStdString()) ||
           same(vovida::OSPathOf(vovida::Utf8ToAnsi(A.toStdString())),
                vovida::OSPathOf(vovida::Utf8ToAnsi(B.toStdString())));
}

void SetUpDialog(TForm& Dialog, const QString& Caption) {
    Dialog.SetBorderStyle(TBorderStyle::Dialog);
    Dialog.SetPosition(TFormPosition::ScreenCenter);
    Dialog.SetKeyPreview(true);
    Dialog.setWindowTitle(Caption);
}

QPushButton* DialogButton(QWidget* Parent, const char* Name, const QString& Caption, int Left, int Top) {
    auto* button = new QPushButton(Caption, Parent);
    button->setObjectName(QLatin1String(Name));
    button->setGeometry(Left, Top, TForm::Scaled(75), TForm::Scaled(25));
    return button;
}

}  // namespace ostrel
