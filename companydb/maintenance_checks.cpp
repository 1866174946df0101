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

std::unique_ptr<TCompanyHold> HoldOpenCompany(bool CloseSession, const char* Marker) {
    TVOVIDATable& company = *frmOstrel->tblCompany;
    company.Close();
    CloseCompanyDataSets(CloseSession);
    try {
        if (frmOstrel->VOVIDASession1->SessionType() != stRemote)
            return std::make_unique<TCompanyHold>(CurrentDatabase, Marker);
        // A server's database has no folder here to hold: its Company table
        // opened shared with no one proves that nobody else is in.
        try {
            company.SetExclusive(true);
            company.Open();
            company.Close();
            company.SetExclusive(false);
        } catch (const std::exception&) {
            company.Close();
            company.SetExclusive(false);
            throw ECompanyInUse();
        }
        return nullptr;
    } catch (...) {
        try {
            ReopenCompanyTable();
        } catch (const std::exception&) {
            // The refusal says what matters; the table opens on the next use.
        }
        throw;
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
    if (!company.Active()) {
        company.SetExclusive(false);
        company.Open();
    }
    // And the Users table, which the main window keeps open while a company
    // is, the rights as stored being watched through it
    // (shell/company_session.h); one that won't open is the login's to tell.
    try {
        if (!frmOstrel->tblUsers->Active()) frmOstrel->tblUsers->Open();
    } catch (const std::exception&) {
    }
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
