#include "shell/ostrel_form.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPageSize>
#include <QPrinterInfo>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>

#include "platform/application.h"
#include "platform/help_service.h"
#include "platform/disk_path.h"
#include "platform/error_advice.h"
#include "platform/kept_text.h"
#include "platform/ini_file.h"
#include "platform/data_source.h"
#include "platform/db_controls.h"
#include "platform/screen_text.h"
#include "shell/about_form.h"
#include "shell/command_rights.h"
#include "shell/company_hold.h"
#include "shell/command_windows.h"
#include "shell/lock_conflicts.h"
#include "shell/login_form.h"
#include "shell/program_images.h"
#include "shell/read_only_company.h"
#include "shell/settings_file.h"
#include "shell/shell_windows.h"
#include "shell/shell_folders.h"
#include "shell/splash_form.h"
#include "shell/stored_users.h"
#include "storage/components/stored_records.h"
#include "shell/window_services.h"
#include "storage/components/database_component.h"
#include "storage/components/engine_component.h"
#include "storage/components/session_component.h"
#include "storage/components/table_component.h"
#include "storage/components/table_writes.h"
#include "storage/engine/data_directory.h"
#include "storage/engine/engine_error.h"
#include "storage/lib/ansi_text.h"
#include "storage/lib/database_error.h"
#include "storage/lib/os_layer.h"
#include "storage/lib/path_names.h"

namespace ostrel {

QString SettingsFolder;
QString DataRootFolder;
QString CurrentDatabase;
double ScreenScale = 1.0;
std::array<int, 5> PopupOffsets{};
bool SampleDataOpen = false;
QString SampleDataCountry;
QPointer<TfrmOstrel> frmOstrel;

namespace {

constexpr const char* kWebSite = "https://www.corvanesoftware.com/";
constexpr const char* kSupportAddress = "support@corvanesoftware.com";
constexpr const char* kWebQuery = "gl2024.0";
constexpr int kToolbarHeight = 28;
constexpr int kBevelHeight = 2;
constexpr int kCompanyNameHeight = 22;
constexpr int kDesignedTextWidths[7] = {102, 73, 92, 82, 89, 85, 89};
constexpr const char* kToolbarNames[7] = {"btnAccounts", "btnJVs",    "btnBudget", "btnTotals",
                                          "btnHistory",  "btnCharts", "btnReports"};
constexpr const char* kToolbarHints[7] = {"Accounts", "JVs",    "Budget", "Totals",
                                          "History",  "Charts", "Reports"};
constexpr TProgramImage kToolbarImages[7] = {
    TProgramImage::Accounts, TProgramImage::JVs,    TProgramImage::Budget, TProgramImage::Totals,
    TProgramImage::History,  TProgramImage::Charts, TProgramImage::Reports};
// Windows that stay open while other windows close for an exit or a company change.
constexpr const char* kSparedWindows[] = {"frmOstrel", "frmCompanyDatabase", "frmOrganizeCompanies",
                                          "frmSelectCompany", "frmWelcome"};
constexpr const char* kMoreItem = "&More...";

int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// The company-name panel's height: 22 times the scale, cut to whole pixels.
int CompanyNameHeight(bool shown) {
    return shown ? static_cast<int>(kCompanyNameHeight * ScreenScale) : 0;
}

// Opens a file or web page with the desktop's program for it; when nothing
// opens it, says so.
void OpenOrTell(const QUrl& url) {
    const QString target = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString();
    auto tell = [target] {
        MessageDlg(QStringLiteral("No program was found to open %1.").arg(target), TMsgDlgType::mtInformation, mbOK);
    };
    if (!OpenUrl(url, tell)) tell();
}

void FreeSplash() {
    if (frmSplash) {
        frmSplash->hide();
        delete frmSplash;
    }
}

std::string Ansi(const QString& s) { return vovida::Utf8ToAnsi(s.toStdString()); }

// A text as a text field of the engine keeps it: without trailing blanks.
std::string WithoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The message of an error, as the user reads it.
QString ErrorText(const std::exception& error) {
    return ScreenText(error.what());
}

bool IsSpared(const TForm* form) {
    for (const char* name : kSparedWindows) {
        if (form->objectName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

// Runs an action when the watched widget is clicked.
class ClickFilter : public QObject {
public:
    ClickFilter(QObject* parent, std::function<void()> action)
        : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            RunGuarded(action_);
            return true;
        }
        return false;
    }

private:
    std::function<void()> action_;  // what a click does
};

// The mouse wheel as the keyboard: each notch becomes Up (away from the user)
// or Down for the focused control, so every grid and list moves one row per
// notch.
class WheelToKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta == 0) return false;  // a sideways wheel passes untouched
        QWidget* target = QApplication::focusWidget();
        if (!target) target = QApplication::activeWindow();
        if (!target) return true;
        // Fine-grained wheels send parts of a notch; a notch is 120.
        pending_ += delta;
        while (std::abs(pending_) >= 120) {
            int key = pending_ > 0 ? Qt::Key_Up : Qt::Key_Down;
            pending_ += pending_ > 0 ? -120 : 120;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(target, &release);
        }
        return true;
    }

private:
    int pending_ = 0;  // wheel distance not yet turned into keys
};

// F1 on a menu item opens the item's help page.
class MenuHelpFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) {
            return false;
        }
        auto* menu = qobject_cast<QMenu*>(watched);
        QAction* item = menu ? menu->activeAction() : nullptr;
        if (!item || !item->property("HelpContext").isValid()) return false;
        int context = item->property("HelpContext").toInt();
        for (QWidget* w = menu; qobject_cast<QMenu*>(w); w = w->parentWidget()) w->close();
        RunGuarded([context] { ShowHelpContext(context); });
        return true;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

namespace {

// A folder as written in the settings file, in one form: "/" separators, no
// "." or ".." steps, no trailing separator.
QString FolderForm(const QString& folder) {
    QString form = QDir::cleanPath(QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/')));
    while (form.size() > 1 && form.endsWith(QLatin1Char('/'))) form.chop(1);
    return form;
}

}  // namespace

QString OpenCompanyEntry(const std::vector<std::pair<QString, QString>>& companies, const QString& openedName,
                         const QString& openFolder) {
    if (!openedName.isEmpty()) {
        for (const auto& [name, folder] : companies) {
            if (name.compare(openedName, Qt::CaseInsensitive) == 0) return name;
        }
    }
    if (openFolder.isEmpty()) return QString();
    const QString open = FolderForm(openFolder);
    for (const auto& [name, folder] : companies) {
        if (!folder.isEmpty() && FolderForm(folder).compare(open, Qt::CaseInsensitive) == 0) return name;
    }
    return QString();
}

bool FolderHoldsDatabase(const QString& folder) {
    return !folder.isEmpty() && vovida::DiskFileExists(Ansi(folder + QStringLiteral("/company.DAT")));
}

void NormaliseDateFormat(vovida::TFormatSettings& settings) {
    std::string& format = settings.ShortDateFormat;
    if (std::size_t at = format.find("MMM"); at != std::string::npos) format.erase(at, 1);
    if (std::size_t at = format.find("ddd"); at != std::string::npos) format.erase(at, 1);
    char sep = settings.DateSeparator;
    if (sep != '/' && sep != '-' && sep != '.') {
        settings.DateSeparator = '/';
        char first = format.empty() ? ' ' : format[0];
        if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 32);
        format = first == 'M' ? "MM/dd/yyyy" : first == 'D' ? "dd/MM/yyyy" : "yyyy/MM/dd";
    }
}

TToolbarLayout ComputeToolbarLayout(double screenScale, bool withText) {
    TToolbarLayout layout;
    int left = RoundHalfEven(4 * screenScale);
    for (int i = 0; i < 7; ++i) {
        layout.widths[i] = RoundHalfEven((withText ? kDesignedTextWidths[i] : 26) * screenScale);
        layout.lefts[i] = left;
        left += layout.widths[i];
    }
    layout.clientWidth = withText ? RoundHalfEven(4 * screenScale) + left
                                  : RoundHalfEven(224 * screenScale);
    return layout;
}

void SortCompanyNames(QStringList& names) {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

QStringList CompanyMenuCaptions(QStringList names) {
    SortCompanyNames(names);
    QStringList captions;
    for (int j = 0; j <= 5 && j < names.size(); ++j) {
        captions << (j == 5 ? QString::fromLatin1(kMoreItem) : names[j]);
    }
    return captions;
}

// ---------------------------------------------------------------------------
// Creation

namespace {

// The shell's own windows that commands open by class name; a registration
// made before (a test's stand-in) is kept.
void RegisterShellWindows() {
    if (!FindCommandWindow(QStringLiteral("TfrmCompany"))) {
        RegisterCommandWindow(QStringLiteral("TfrmCompany"), {NewCompanyWindow, {}});
    }
    if (!FindCommandWindow(QStringLiteral("TfrmUsers"))) {
        RegisterCommandWindow(QStringLiteral("TfrmUsers"), {NewUsersWindow, {}});
    }
    if (!FindCommandWindow(QStringLiteral("TfrmOrganizeCompanies"))) {
        RegisterCommandWindow(QStringLiteral("TfrmOrganizeCompanies"), {NewOrganizeCompaniesWindow, {}});
    }
    if (!FindCommandWindow(QStringLiteral("TfrmGettingStarted"))) {
        RegisterCommandWindow(QStringLiteral("TfrmGettingStarted"), {NewGettingStartedWindow, {}});
    }
}

}  // namespace

TfrmOstrel::TfrmOstrel(const QStringList& arguments)
    : TForm(QStringLiteral("frmOstrel")), CurrentUserName(CompanySession().UserName()) {
    frmOstrel = this;
    SetSwallowLoneAlt(false);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    CreateMenus();
    CreateToolbar();
    CreateDataComponents();
    txtCompanyName->SetDataSource(dsCompany);
    txtCompanyName->SetDataField("CompanyName");
    RegisterShellWindows();
    // The session knows the company by these components; every write to its
    // tables asks its right as stored then (one to a folder that can't be
    // written is refused first), and a refusal may offer a login.
    CompanySession().SetDataComponents(VOVIDASession1, VOVIDADatabase1, tblUsers);
    SetTableWriteGuard([](const TTableWrite& Write) {
        RefuseWriteThatCantBeMade(Write);
        GuardCompanyWrite(Write);
    });
    SetLoginOffer([this] { LogInToOpenCompany(); });
    // An error here is shown and ends the creation steps; the window stays.
    RunGuarded([&] { FormCreate(arguments); });
}

TfrmOstrel::~TfrmOstrel() {
    if (frmOstrel == this) {
        SetTableWriteGuard({});
        SetLoginOffer({});
        CompanySession().SetDataComponents(nullptr, nullptr, nullptr);
    }
    delete wheelFilter_;
    dataComponents_.reset();
    if (frmOstrel == this) frmOstrel = nullptr;
}

QAction* TfrmOstrel::AddItem(QMenu* menu, const char* name, const QString& caption,
                             int helpContext, void (TfrmOstrel::*handler)()) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    if (helpContext >= 0) item->setProperty("HelpContext", helpContext);
    if (handler) {
        connect(item, &QAction::triggered, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
    }
    return item;
}

void TfrmOstrel::CreateMenus() {
    QMenuBar* bar = MenuBar();
    auto* help = new MenuHelpFilter(this);
    auto submenu = [&](QMenu* parent, const char* name, const QString& caption, int helpContext) {
        QMenu* menu = parent ? parent->addMenu(caption) : bar->addMenu(caption);
        menu->setObjectName(QLatin1String(name));
        menu->menuAction()->setObjectName(QLatin1String(name));
        if (helpContext >= 0) menu->menuAction()->setProperty("HelpContext", helpContext);
        menu->installEventFilter(help);
        return menu;
    };
    using F = TfrmOstrel;

    mnuFile = submenu(nullptr, "mnuFile", QStringLiteral("&File"), -1);
    mnuGL = submenu(mnuFile, "mnuGL", QStringLiteral("&GL"), 300);
    AddItem(mnuGL, "mnuAccounts", QStringLiteral("&Accounts"), 310, &F::mnuAccountsClick);
    AddItem(mnuGL, "mnuJVs", QStringLiteral("&JVs"), 320, &F::mnuJVsClick);
    AddItem(mnuGL, "mnuBudget", QStringLiteral("&Budget"), 330, &F::mnuBudgetClick);
    mnuGL->addSeparator();
    AddItem(mnuGL, "mnuGLTotals", QStringLiteral("&Totals"), 340, &F::mnuGLTotalsClick);
    AddItem(mnuGL, "mnuGLHistory", QStringLiteral("&History"), 350, &F::mnuGLHistoryClick);
    AddItem(mnuGL, "mnuGLCharts", QStringLiteral("&Charts"), -1, &F::mnuGLChartsClick);
    mnuGL->addSeparator();
    AddItem(mnuGL, "mnuGLReports", QStringLiteral("&Reports"), 301, &F::mnuGLReportsClick);

    mnuGeneral = submenu(mnuFile, "mnuGeneral", QStringLiteral("Ge&neral"), 400);
    AddItem(mnuGeneral, "mnuYourCompany", QStringLiteral("&Your Company"), 410, &F::mnuYourCompanyClick);
    mnuGeneral->addSeparator();
    AddItem(mnuGeneral, "mnuPackRepair", QStringLiteral("&Pack/Repair"), -1, &F::mnuPackRepairClick);
    AddItem(mnuGeneral, "mnuImport", QStringLiteral("&Import"), -1, &F::mnuImportClick);
    AddItem(mnuGeneral, "mnuSecurity", QStringLiteral("&Security"), 470, &F::mnuSecurityClick);
    mnuBackupMenu = submenu(mnuGeneral, "mnuBackupMenu", QStringLiteral("Back&up"), -1);
    AddItem(mnuBackupMenu, "mnuBackupOptions", QStringLiteral("&Options..."), 472, &F::mnuBackupOptionsClick);
    AddItem(mnuBackupMenu, "mnuBackup", QStringLiteral("&Backup..."), 472, &F::mnuBackupClick);
    AddItem(mnuGeneral, "mnuPurgeOldData", QStringLiteral("Purge &Old Data"), -1, &F::mnuPurgeOldDataClick);
    mnuSettings = AddItem(mnuGeneral, "mnuSettings", QStringLiteral("Se&ttings"), -1, &F::mnuSettingsClick);

    mnuFile->addSeparator();
    mnuCompanies = submenu(mnuFile, "mnuCompanies", QStringLiteral("&Companies"), -1);
    AddItem(mnuCompanies, "mnuNewCompany", QStringLiteral("&New Company..."), -1, &F::mnuNewCompanyClick);
    AddItem(mnuCompanies, "mnuOrganizeCompanies", QStringLiteral("&Organize Companies..."), -1,
            &F::mnuOrganizeCompaniesClick);
    mnuCompanies->addSeparator();
    mnuFile->addSeparator();
    AddItem(mnuFile, "mnuExit", QStringLiteral("E&xit"), -1, &F::mnuExitClick);

    mnuView = submenu(nullptr, "mnuView", QStringLiteral("&View"), -1);
    mnuCompanyName = AddItem(mnuView, "mnuCompanyName", QStringLiteral("&Company Name"), -1,
                             &F::mnuCompanyNameClick);
    mnuToolbarText = AddItem(mnuView, "mnuToolbarText", QStringLiteral("Toolbar &Text"), -1,
                             &F::mnuToolbarTextClick);
    mnuConfirmExit = AddItem(mnuView, "mnuConfirmExit", QStringLiteral("Confirm E&xit"), -1,
                             &F::mnuConfirmExitClick);
    mnuHideDesktopIconswhenactive =
        AddItem(mnuView, "mnuHideDesktopIconswhenactive", QStringLiteral("&Hide Desktop Icons (when active)"),
                -1, &F::mnuHideDesktopIconswhenactiveClick);
    for (QAction* item : {mnuCompanyName, mnuToolbarText, mnuConfirmExit, mnuHideDesktopIconswhenactive}) {
        item->setCheckable(true);
    }
    mnuToolbarText->setVisible(false);

    mnuHelp = submenu(nullptr, "mnuHelp", QStringLiteral("&Help"), -1);
    mnuHelpTopics = AddItem(mnuHelp, "mnuHelpTopics", QStringLiteral("&Help"), -1, &F::mnuHelpTopicsClick);
    mnuHelp->addSeparator();
    AddItem(mnuHelp, "mnuTechnicalSupport", QStringLiteral("&Technical Support Info"), -1,
            &F::mnuTechnicalSupportClick);
    AddItem(mnuHelp, "mnuSupportSendEmail", QStringLiteral("Free Support - Send &Email"), -1,
            &F::mnuSupportSendEmailClick);
    AddItem(mnuHelp, "mnuCustomizationSendEmail", QStringLiteral("Customization - Send Email for &Quote"),
            -1, &F::mnuCustomizationSendEmailClick)
        ->setVisible(false);
    AddItem(mnuHelp, "mnuFeedbackSendEmail", QStringLiteral("&Feedback - Send Email"), -1,
            &F::mnuFeedbackSendEmailClick)
        ->setVisible(false);
    mnuWeb = submenu(mnuHelp, "mnuWeb", QStringLiteral("Corvane Software on the &Web"), -1);
    AddItem(mnuWeb, "mnuHome", QStringLiteral("&Corvane Software Home"), -1, &F::mnuHomeClick);
    AddItem(mnuWeb, "mnuApplicationHome", QStringLiteral("&Ostrel General Ledger Home"), -1,
            &F::mnuApplicationHomeClick);
    AddItem(mnuWeb, "mnuDownload", QStringLiteral("D&ownload Latest Version"), -1, &F::mnuDownloadClick);
    AddItem(mnuWeb, "mnuCustomization", QStringLiteral("C&ustomization"), -1, &F::mnuCustomizationClick);
    AddItem(mnuWeb, "mnuContact", QStringLiteral("&Contact Corvane Software"), -1, &F::mnuContactClick);
    AddItem(mnuHelp, "mnuSourceCode", QStringLiteral("&Source Code"), -1, &F::mnuSourceCodeClick);
    mnuHelp->addSeparator();
    mnuAbout = AddItem(mnuHelp, "mnuAbout", QStringLiteral("&About"), -1, &F::mnuAboutClick);
}

void TfrmOstrel::CreateToolbar() {
    auto* layout = new QVBoxLayout(Client());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Bevel1 = new QFrame(Client());
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setFixedHeight(kBevelHeight);
    layout->addWidget(Bevel1);

    panelToolbar = new QWidget(Client());
    panelToolbar->setObjectName(QStringLiteral("panelToolbar"));
    panelToolbar->setFixedHeight(kToolbarHeight);
    layout->addWidget(panelToolbar);
    using Handler = void (TfrmOstrel::*)();
    const Handler handlers[7] = {&TfrmOstrel::mnuAccountsClick, &TfrmOstrel::mnuJVsClick,
                                 &TfrmOstrel::mnuBudgetClick,   &TfrmOstrel::mnuGLTotalsClick,
                                 &TfrmOstrel::mnuGLHistoryClick, &TfrmOstrel::mnuGLChartsClick,
                                 &TfrmOstrel::btnReportsClick};
    for (int i = 0; i < 7; ++i) {
        auto* button = new QToolButton(panelToolbar);
        button->setObjectName(QLatin1String(kToolbarNames[i]));
        button->setAutoRaise(true);
        button->setIcon(ProgramImage(kToolbarImages[i]));
        button->setIconSize(QSize(20, 20));
        button->setFocusPolicy(Qt::NoFocus);
        Handler handler = handlers[i];
        connect(button, &QToolButton::clicked, this, [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
        toolbarButtons_[i] = button;
    }

    panelCompanyName = new QWidget(Client());
    panelCompanyName->setObjectName(QStringLiteral("panelCompanyName"));
    layout->addWidget(panelCompanyName, 1);
    txtCompanyName = new TDBText(panelCompanyName);
    txtCompanyName->setObjectName(QStringLiteral("txtCompanyName"));
    txtCompanyName->move(4, 4);
    txtCompanyName->SetAutoSize(true);
    txtCompanyName->installEventFilter(new ClickFilter(this, [this] { txtCompanyNameClick(); }));
    lblNewCompany = new QLabel(QStringLiteral("Set up my own company"), panelCompanyName);
    lblNewCompany->setObjectName(QStringLiteral("lblNewCompany"));
    lblNewCompany->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lblNewCompany->setStyleSheet(QStringLiteral("color: #1a57b4; text-decoration: underline;"));
    lblNewCompany->adjustSize();
    lblNewCompany->move(0, 4);
    lblNewCompany->hide();
    lblNewCompany->installEventFilter(new ClickFilter(this, [this] { mnuNewCompanyClick(); }));
}

void TfrmOstrel::FormCreate(const QStringList& arguments) {
    // 1. Folders.
    SettingsFolder = BuildSettingsFolder();
    DataRootFolder = BuildDataRootFolder();

    // 2. Fonts: the application's font is the desktop's.
    QFont bold = txtCompanyName->font();
    bold.setBold(true);
    txtCompanyName->setFont(bold);

    // 3. The application-wide message hook: wheel notches become keys. (There
    // are no desktop icons to hide when the program is active, so nothing
    // watches activation.)
    wheelFilter_ = new WheelToKeys();
    qApp->installEventFilter(wheelFilter_);

    // 4. Captions.
    const QString title = Application().Title();
    setWindowTitle(title);
    mnuHelpTopics->setText(title + QStringLiteral(" &Help"));
    mnuAbout->setText(QStringLiteral("&About ") + title);

    // 5. Dates are typed and shown in the normalised short date format.
    NormaliseDateFormat(vovida::FormatSettings());

    // 6. Settings.
    TIniFile ini = SettingsFile();
    if (!ini.ValueExists(kCompaniesSection, kSampleDataName)) {
        try {
            ini.WriteString(kCompaniesSection, kSampleDataName,
                            (DataRootFolder + QStringLiteral("/Data")).toStdString());
        } catch (const EIniFileException&) {
            // No writable settings folder: the program runs without a settings file.
        }
    }
    bool showName = ini.ReadBool(kGeneralSection, "ViewCompanyName", true);
    mnuCompanyName->setChecked(showName);
    panelCompanyName->setVisible(showName);
    mnuToolbarText->setChecked(ini.ReadBool(kGeneralSection, "ToolbarText", true));
    mnuConfirmExit->setChecked(ini.ReadBool(kGeneralSection, "ViewConfirmExit", false));
    CurrentDatabase = arguments.size() > 1
                          ? arguments[1]
                          : QString::fromStdString(ini.ReadString(kGeneralSection, "Database", ""));
    QString remoteHost = QString::fromStdString(ini.ReadString(kGeneralSection, "RemoteHost", ""));
    QString remoteAddress = QString::fromStdString(ini.ReadString(kGeneralSection, "RemoteAddress", ""));
    session_.remoteUser = QString::fromStdString(ini.ReadString(kGeneralSection, "RemoteUser", "Admin"));
    session_.remotePassword =
        QString::fromStdString(ini.ReadString(kGeneralSection, "RemotePassword", "Qvtelmo"));

    // 7. The company list.
    BuildCompaniesMenu();

    // 8. The session's private folder.
    session_.privateDirectory = BuildPrivateFolder();

    // 9. A configured server makes the session remote for the whole run.
    if (!remoteAddress.isEmpty()) {
        session_.remote = true;
        session_.remoteAddress = remoteAddress;
    } else if (!remoteHost.isEmpty()) {
        session_.remote = true;
        session_.remoteHost = remoteHost;
    }
    if (session_.remote) mnuBackupMenu->menuAction()->setEnabled(false);

    // 10. The company table's conflicts go through the shared handler, and a
    // lock another copy of the program holds is said in plain words.
    tblCompany->OnEditError = EditError;
    ErrorWords = LockConflictWords;
    // 11. The engine's tuning, and the session's settings, before any session opens.
    ApplySessionSettings();

    // 12-13. Scale, place and size.
    ScreenScale = Application().PixelsPerInch() / 96.0;
    PlaceAndSize();

    // 14. Paper of the default printer.
    QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    PaperIsA4 = !printer.isNull() && printer.defaultPageSize().id() == QPageSize::A4;

    // 15. The user's country.
    SampleDataCountry = GetUserCountryName();

    // 16. No desktop composition to correct for: popups go exactly under their control.
    PopupOffsets = {0, 0, 0, 0, 0};

    // 17. The "Set up my own company" label reads as a link.
    lblNewCompany->setCursor(Qt::PointingHandCursor);
}

void TfrmOstrel::PlaceAndSize() {
    MoveFrameTo(QPoint(0, 0));
    int height = kToolbarHeight + kBevelHeight + CompanyNameHeight(mnuCompanyName->isChecked());
    SetFixedClientSize(static_cast<int>(224 * ScreenScale), height);
    ArrangeToolbar();
}

void TfrmOstrel::ArrangeToolbar() {
    setUpdatesEnabled(false);
    bool withText = mnuToolbarText->isChecked();
    TToolbarLayout layout = ComputeToolbarLayout(ScreenScale, withText);
    for (int i = 0; i < 7; ++i) {
        QToolButton* button = toolbarButtons_[i];
        button->setGeometry(layout.lefts[i], 0, layout.widths[i], kToolbarHeight);
        button->setText(withText ? QLatin1String(kToolbarHints[i]) : QString());
        button->setToolButtonStyle(withText ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        button->setToolTip(withText ? QString() : QLatin1String(kToolbarHints[i]));
    }
    SetFixedClientSize(layout.clientWidth, Client()->height());
    setUpdatesEnabled(true);
}

void TfrmOstrel::SetCompanyNameShown(bool shown) {
    panelCompanyName->setVisible(shown);
    SetFixedClientSize(Client()->width(), kToolbarHeight + kBevelHeight + CompanyNameHeight(shown));
}

void TfrmOstrel::BuildCompaniesMenu() {
    for (const QPointer<QAction>& item : CompanyMenuItems) {
        if (item) {
            mnuCompanies->removeAction(item);
            delete item;
        }
    }
    CompanyMenuItems.clear();
    QStringList names;
    for (const std::string& key : SettingsFile().ReadSection(kCompaniesSection)) {
        names << QString::fromStdString(key);
    }
    for (const QString& caption : CompanyMenuCaptions(names)) {
        bool more = caption == QLatin1String(kMoreItem);
        auto* item = new QAction(more ? caption : QString(caption).replace(QLatin1Char('&'), QStringLiteral("&&")),
                                 this);
        // The name itself, since the caption may carry an access key.
        item->setData(more ? QVariant() : QVariant(caption));
        connect(item, &QAction::triggered, this, [this, item] { RunGuarded([&] { mnuSelectCompany(item); }); });
        mnuCompanies->addAction(item);
        CompanyMenuItems.push_back(item);
    }
    MarkOpenCompany();
}

void TfrmOstrel::MarkOpenCompany() {
    QString open;
    if (CompanySession().CompanyOpen()) {
        std::vector<std::pair<QString, QString>> companies;
        TIniFile ini = SettingsFile();
        for (const std::string& key : ini.ReadSection(kCompaniesSection)) {
            companies.emplace_back(QString::fromStdString(key),
                                   QString::fromStdString(ini.ReadString(kCompaniesSection, key, "")));
        }
        open = OpenCompanyEntry(companies, openedCompanyName_, CurrentDatabase);
    }
    QAction* marked = nullptr;
    QAction* more = nullptr;
    for (const QPointer<QAction>& item : CompanyMenuItems) {
        if (!item) continue;
        if (!item->data().isValid()) more = item;
        else if (!open.isEmpty() && item->data().toString().compare(open, Qt::CaseInsensitive) == 0) marked = item;
    }
    if (!marked && !open.isEmpty()) marked = more;  // listed behind "More..."
    for (const QPointer<QAction>& item : CompanyMenuItems) {
        if (!item) continue;
        item->setCheckable(item == marked);
        item->setChecked(item == marked);
    }
}

// ---------------------------------------------------------------------------
// First showing

void TfrmOstrel::FormShow() {
    // Once the window is on screen, so that what opens appears over it.
    if (firstShowScheduled_) return;
    firstShowScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] { RunGuarded([this] { FirstShow(); }); }, Qt::QueuedConnection);
}

void TfrmOstrel::FirstShow() {
    if (mnuCompanies->actions().size() == 4 || CurrentDatabase.isEmpty()) {
        QPointer<TForm> welcome;
        {
            THourGlass wait;
            welcome = NewWelcomeWindow(*this);
        }
        FreeSplash();
        if (welcome->ShowModal() != mrOk) {
            DetachCloseHandler();
            Close();
            return;
        }
        EnableCompanyCommands(true);
    } else {
        if (!OpenCompany(QString(), CurrentDatabase)) {
            FreeSplash();
            EnableCompanyCommands(false);
            return;
        }
        FreeSplash();
        if (!LoginUser()) {
            EnableCompanyCommands(false);
            return;
        }
        EnableCompanyCommands(true);
        if (CompanyTableEmpty()) ShowModalWindow(QStringLiteral("TfrmGettingStarted"));
    }
    // Windows version: never Windows 10 here, so no title-bar notice; and as on
    // a Windows version without the desktop-icon option, that item is hidden.
    IsWindows10 = false;
    mnuHideDesktopIconswhenactive->setVisible(false);

    if (SampleDataOpen && SettingsFile().ReadSection(kCompaniesSection).size() == 1) {
        txtCompanyName->adjustSize();
        lblNewCompany->move(RoundHalfEven(40 * ScreenScale) + txtCompanyName->x() + txtCompanyName->width(),
                            lblNewCompany->y());
        lblNewCompany->show();
    } else {
        lblNewCompany->hide();
    }
}

// ---------------------------------------------------------------------------
// Exit

void TfrmOstrel::CloseOtherForms(const char* refusal) {
    std::vector<QPointer<TForm>> forms(Application().Forms().begin(), Application().Forms().end());
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        if (*it && !IsSpared(*it) && (*it)->isVisible()) (*it)->Close();
    }
    Application().ProcessMessages();
    forms.assign(Application().Forms().begin(), Application().Forms().end());
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        TForm* form = *it;
        if (!form || IsSpared(form)) continue;
        if (form->isVisible()) {
            if (refusal) throw vovida::EDatabaseError(refusal);
            continue;
        }
        QString name = form->objectName();
        if (name.compare(QLatin1String("frmCalendar"), Qt::CaseInsensitive) != 0 &&
            !name.startsWith(QLatin1String("frmPreview"))) {
            form->Release();
        }
    }
}

void TfrmOstrel::FormCloseQuery(bool& canClose) {
    canClose = true;
    TForm* users = Application().FindForm(QStringLiteral("frmUsers"));
    if (users && users->isVisible() && !SecurityAdminExists()) {
        canClose = false;
        return;
    }
    CloseOtherForms("All unsaved changes must be resolved before closing Ostrel");
}

void TfrmOstrel::FormClose(TCloseAction& action) {
    if (mnuConfirmExit->isChecked() &&
        MessageDlg(QStringLiteral("Close application?"), TMsgDlgType::mtConfirmation, mbYes | mbNo) != mrYes) {
        action = caNone;
        return;
    }
    if (!CurrentDatabase.isEmpty()) {
        try {
            SettingsFile().WriteString(kGeneralSection, "Database", CurrentDatabase.toStdString());
        } catch (const EIniFileException&) {
            // Without a writable settings file the program still ends.
        }
    }
    if (!session_.remote) RunBackupOnExit();
}

void TfrmOstrel::RunBackupOnExit() {
    TVOVIDATable& company = *tblCompany;
    // Nothing of a company that nobody logged in to (or whose open was
    // refused) runs at the exit. One opened while it had no users, which has
    // users now, is told that its backup can't run.
    if (!company.Active()) return;
    if (!HasLogin(QString())) {
        if (!CompanySession().UsersCameAfterLogin()) return;
        ReadCompanyAgain();
        const TField* choice = company.FieldByName("BackupOnExit");
        if (!choice->IsNull() && (choice->AsInteger() == 1 || choice->AsInteger() == 3)) {
            MessageDlg(BackupFailedMessage(WeekdayBackupFolder(CurrentDatabase),
                                           QStringLiteral("No one is logged in to this company, which has users now. "
                                                          "Open it again and log in to back it up.")),
                       TMsgDlgType::mtWarning, mbOK);
        }
        return;
    }
    ReadCompanyAgain();
    if (CompanyName() && company.FieldByName("BackupOnExit")->IsNull()) mnuBackupOptionsClick();
    if (!company.Active()) return;
    const TField* choice = company.FieldByName("BackupOnExit");
    const int backupOnExit = choice->IsNull() ? 0 : choice->AsInteger();
    if (backupOnExit != 1 && backupOnExit != 3) return;
    const QString folder = WeekdayBackupFolder(CurrentDatabase);
    try {
        for (TForm* form : std::vector<TForm*>(Application().Forms())) {
            if (form != this) form->Release();
        }
        Application().ProcessMessages();
        // The dialog holds the company when its OK copies.
        if (backupOnExit == 3) {
            ShowModalWindow(QStringLiteral("TfrmBackup"));
            return;
        }
        company.Close();
        if (VOVIDASession1->GetDatabaseCount() > 0) VOVIDASession1->GetDatabase(0)->CloseDataSets();
        VOVIDASession1->Close();
        THourGlass wait;
        TCopyProgressShown shown(QStringLiteral("Backup"), folder);
        BackUpCompanyFolder(CurrentDatabase, folder, {}, shown.Progress());
    } catch (const EBackupFailed& error) {
        // The program still ends, but a user who relies on the backup on exit
        // must learn that there is none this time, and why.
        MessageDlg(QString::fromUtf8(error.what()), TMsgDlgType::mtWarning, mbOK);
    } catch (const ECompanyInUse& error) {
        MessageDlg(BackupFailedMessage(folder, QString::fromUtf8(error.what()) + QLatin1Char('.')),
                   TMsgDlgType::mtWarning, mbOK);
    } catch (const std::exception& error) {
        MessageDlg(BackupFailedMessage(folder, QString::fromUtf8(error.what())), TMsgDlgType::mtWarning, mbOK);
    }
}

// ---------------------------------------------------------------------------
// Company state

std::optional<QString> TfrmOstrel::CompanyName() const {
    try {
        if (!tblCompany->Active() || tblCompany->IsEmpty()) return std::nullopt;
        TField* field = tblCompany->FieldByName("CompanyName");
        if (field->IsNull()) return std::nullopt;
        return QString::fromStdString(field->AsUtf8());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void TfrmOstrel::ReadCompanyAgain() {
    try {
        if (tblCompany->Active() && tblCompany->State() == dsBrowse) tblCompany->Refresh();
    } catch (const std::exception&) {
        // The record as this copy read it last is the one there is.
    }
}

bool TfrmOstrel::CompanyTableEmpty() const { return tblCompany->Active() && tblCompany->IsEmpty(); }

void TfrmOstrel::OpenUsers() {
    if (!tblUsers->Active()) tblUsers->Open();
}

TVOVIDATable* NewCompanyTable(TComponent* owner, const char* name, const char* file) {
    auto* table = new TVOVIDATable(owner);
    table->SetName(name);
    table->SetSessionName("mySession");
    table->SetDatabaseName("myDatabase");
    table->SetTableName(file);
    return table;
}

void CloseRecordWindow(TForm& window, TDataSet& table, const std::function<void()>& save, TCloseAction& action) {
    action = caFree;
    const bool inserting = table.State() == dsInsert;
    if (!inserting && table.State() != dsEdit) return;
    // A value typed into a box and not yet written changes the record too;
    // a record neither written to nor typed into (a text refused and taken
    // back with Esc) has nothing to save.
    if (!table.Modified() && !HoldsTypedChange(window)) {
        table.Cancel();
        return;
    }
    if (window.isMinimized()) window.showNormal();
    switch (MessageBox(QStringLiteral("Do you want to save changes?"), Application().Title(), mbYes | mbNo | mbCancel,
                       TMsgIcon::Question)) {
    case mrYes:
        save();
        break;
    case mrNo:
        table.Cancel();
        break;
    default:
        action = caNone;
        break;
    }
}

QString GetWindowsUserName() {
    QString name;
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) {
        name = QString::fromLocal8Bit(entry->pw_name);
    }
    return name.left(30);
}

namespace {

// An import of a previous release cut off by a dying program is undone before
// the company opens; one still running keeps the company closed. False when the
// company must not open.
bool FinishImportLeftOver(const QString& where, const QString& folder) {
    switch (PutBackInterruptedImport(folder)) {
    case TImportLeftOver::None:
        return true;
    case TImportLeftOver::PutBack:
        MessageBox(QStringLiteral("An import of data from a previous version into this company was cut off.\n\n"
                                  "The company's data has been put back as it was before the import."),
                   Application().Title(), mbOK, TMsgIcon::Information);
        return true;
    case TImportLeftOver::Running:
        MessageBox(where + QStringLiteral("...\n\nData from a previous version is being imported into this company. "
                                          "Try again when the import has finished."),
                   Application().Title(), mbOK, TMsgIcon::Stop);
        return false;
    case TImportLeftOver::EmptyMarker:
        MessageBox(QStringLiteral("An import of data from a previous version into this company was cut off before it "
                                  "changed any data: the company's data is as it was before the import.\n\n"
                                  "The import's marker file (import.running), left empty, has been removed."),
                   Application().Title(), mbOK, TMsgIcon::Information);
        return true;
    case TImportLeftOver::UnreadableMarker:
        MessageBox(where + QStringLiteral("...\n\nAn import of data from a previous version into this company was cut "
                                          "off, and its marker file (") +
                       ImportMarkerFile(folder) +
                       QStringLiteral(") doesn't say where the data as it was before the import is kept, so nothing "
                                      "was put back. The copies the imports kept are the \"before import\" folders "
                                      "of ") +
                       folder +
                       QStringLiteral("/backup: write the name of the right one (such as before import 2) into the "
                                      "marker file, alone, and open the company again: its files are then put back "
                                      "from there, the journals (.jnl) and move records (.mvr) the import left "
                                      "removed first. Files copied back by hand while those are left would be "
                                      "written over at the next opening."),
                   Application().Title(), mbOK, TMsgIcon::Stop);
        return false;
    case TImportLeftOver::NotPutBack:
        break;
    }
    MessageBox(where + QStringLiteral("...\n\nAn import of data from a previous version into this company was cut "
                                      "off, and its data could not be put back. Its data as it was before the "
                                      "import is in ") +
                   InterruptedImportFolder(folder) + QStringLiteral(".\n\n") + PutBackAgainText(),
               Application().Title(), mbOK, TMsgIcon::Stop);
    return false;
}

}  // namespace

// The engine's words for a table file it can't read as the table's, the one
// list the open, the windows' advice and Pack/Repair's report go by: a header,
// record, BLOB or index that is damaged, an index or BLOB file of "another
// version" or signature (a company's files are all this release's, so that is
// damage too), a BLOB that can't be read, a file of the table missing, and an
// index the table's index file lacks (one the engine made anew with its
// default index alone, or a damaged one).
bool IsTableDamage(const vovida::EVOVIDAEngineError& Error) {
    switch (Error.ErrorCode) {
        case vovida::VOVIDA_HEADERCORRUPT:
        case vovida::VOVIDA_FILECORRUPT:
        case vovida::VOVIDA_MEMOCORRUPT:
        case vovida::VOVIDA_INDEXCORRUPT:
        case vovida::VOVIDA_READERR:
        case vovida::VOVIDA_OLDVERSION:
        case vovida::VOVIDA_BADSIGNATURE:
        case vovida::VOVIDA_OSENOENT:
        case vovida::VOVIDA_INVALIDINDEXNAME: return true;
        default: return false;
    }
}

bool IsTableDamage(const std::exception& Error) {
    const auto* engine = dynamic_cast<const vovida::EVOVIDAEngineError*>(&Error);
    return engine != nullptr && IsTableDamage(*engine);
}

bool TfrmOstrel::OpenCompany(const QString& name, const QString& folder) {
    if (VOVIDASession1->GetActive()) CloseCompanyForms();
    // Nobody is logged in to the company opening, and until its Users table is
    // read every access is checked.
    CompanySession().BeginOpen();
    companyRecordLost_ = false;
    lostCompanyReport_.clear();
    EnableCompanyCommands(false);
    openedCompanyName_.clear();
    bool opened = false;
    try {
        opened = OpenCompanyFolder(name, folder);
    } catch (...) {
        MarkOpenCompany();
        throw;
    }
    CompanySession().EndOpen(opened);
    if (opened) openedCompanyName_ = name;
    MarkOpenCompany();
    return opened;
}

bool TfrmOstrel::OpenCompanyFolder(const QString& name, const QString& folder) {
    const QString where = name.isEmpty()
                              ? QStringLiteral("Error opening database '%1'").arg(folder)
                              : QStringLiteral("Error opening company '%1', database '%2'").arg(name, folder);
    if (!session_.remote) {
        QString reason;
        // A copy cut off while it put the files in place (the Company table's
        // too) is finished before the folder is looked at.
        if (!DiskFolderExists(folder)) {
            reason = QStringLiteral("The specified directory does not exist.");
        } else if (!FinishLeftMaintenanceAtOpen(where, folder)) {
            return false;
        } else if (!FolderHoldsDatabase(folder)) {
            reason = QStringLiteral("The specified directory does not contain a database.");
        }
        if (!reason.isEmpty()) {
            MessageBox(where + QStringLiteral("...\n") + reason, Application().Title(), mbOK, TMsgIcon::Stop);
            return false;
        }
        // An import cut off is put back only where the folder can be written:
        // below, one that can't be says so.
        if (!FolderCantBeWritten(folder) && !FinishImportLeftOver(where, folder)) return false;
    }
    try {
        CurrentDatabase = folder;
        if (session_.remote) {
            VOVIDADatabase1->SetRemoteDatabase(Ansi(folder));
        } else {
            VOVIDADatabase1->SetDirectory(Ansi(folder));
        }
        if (!TellCompanyNotWritable(where, folder)) return false;
        if (!OpenCompanyTable(where)) return false;
        // A maintenance command that began since the look above holds the
        // company: it is closed again.
        if (!session_.remote && MaintenanceRunning(folder)) {
            tblCompany->Close();
            RefuseWhileMaintenanceRuns(where);
            return false;
        }
        // The record decides the fiscal year every voucher is posted in: one
        // whose bytes don't match its checksum is damage, repaired before
        // anything (its version first) is read from it; so are files that
        // aren't the Company table's, once they are not another version's.
        auto repairDamage = [&](bool definitions) {
            const std::string damage = TableTrustDamage("Company.DAT", definitions);
            if (damage.empty()) return true;
            MessageBox(where + QStringLiteral("...\n\nThe Company table is damaged: ") + ScreenText(damage) +
                           QStringLiteral(".\n\nThe program will now attempt to repair it."),
                       Application().Title(), mbOK, TMsgIcon::Exclamation);
            tblCompany->Close();
            return RepairCompanyTableNow(where);
        };
        if (!repairDamage(false)) return false;
        if (!tblCompany->IsEmpty() && tblCompany->FindField("ApplicationVersion")) {
            const TField* stored = tblCompany->FieldByName("ApplicationVersion");
            QString version = QString::fromStdString(stored->AsUtf8());
            // A record that names no version at all is a damaged one (zeroed
            // bytes), not the record of another version.
            if (stored->IsNull() || version.trimmed().isEmpty()) {
                MessageBox(where + QStringLiteral("...\n\nThe company record in its Company table is damaged: it "
                                                  "names no data version.\n\nThe program will now attempt to "
                                                  "repair it."),
                           Application().Title(), mbOK, TMsgIcon::Exclamation);
                tblCompany->Close();
                if (!RepairCompanyTableNow(where)) return false;
            } else if (version != QLatin1String(kDataVersion)) {
                MessageBox(QStringLiteral("Database '") + folder +
                               QStringLiteral("' was created by a different version...\n\nProgram: ") +
                               QLatin1String(kDataVersion) + QStringLiteral("  Database: ") + version +
                               QStringLiteral("\n\nData entered to a previous version must be imported so as to "
                                              "be compatible with the new version.\n"
                                              "Please see readme.txt for instructions."),
                           Application().Title(), mbOK, TMsgIcon::Stop);
                return false;
            }
        }
        if (!repairDamage(true)) return false;
        // A row without a Fiscal Year stands in for a record lost earlier.
        if (!tblCompany->IsEmpty() && tblCompany->FieldByName("FiscalYear")->IsNull()) companyRecordLost_ = true;
    } catch (const std::exception& error) {
        MessageBox(where + QStringLiteral("...\n\n") + ErrorText(error), Application().Title(), mbOK,
                   TMsgIcon::Stop);
        return false;
    }
    SampleDataOpen = name == QLatin1String(kSampleDataName) ||
                     CompanyName().value_or(QString()).left(11) == QLatin1String(kSampleDataName);
    return true;
}

namespace {

std::string JoinedSentences(const std::vector<std::string>& Sentences) {
    std::string text;
    for (const std::string& sentence : Sentences) text += (text.empty() ? "" : "\n") + sentence;
    return text;
}

}  // namespace

TCompanyTableRepairs CompanyTableRepairs;

std::string LostCompanyRecordRefusal() {
    std::unique_ptr<TVOVIDATable> company(NewCompanyTable(nullptr, "tblCompanyRecord", "Company.DAT"));
    company->SetReadOnly(true);
    company->Open();
    const bool lost = company->IsEmpty() || company->FieldByName("FiscalYear")->IsNull();
    company->Close();
    if (!lost) return {};
    return "The company record was lost to damage and has not been entered again: the Fiscal Year is not known.\n"
           "Enter the company's details and Fiscal Year in File > General > Your Company and save them first";
}

namespace {

std::string Counted(std::size_t Count, const char* One, const char* Many) {
    return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

// Why the records Stored, as a statement and the table component read them,
// can't be trusted; empty when every record is sound and both read the same.
std::string StoredRecordsDamage(const TStoredRecords& Stored) {
    std::vector<std::string> found;
    const std::size_t records = Stored.InRecordOrder.size();
    if (!Stored.Unsound.empty()) {
        found.push_back(records == 1 ? std::string("its record's bytes don't match its checksum")
                                     : "the bytes of " + std::to_string(Stored.Unsound.size()) + " of its " +
                                           std::to_string(records) + " records don't match their checksums");
    }
    std::vector<std::int32_t> notIndexed, notInUse;
    std::set_difference(Stored.InRecordOrder.begin(), Stored.InRecordOrder.end(), Stored.Indexed.begin(),
                        Stored.Indexed.end(), std::back_inserter(notIndexed));
    std::set_difference(Stored.Indexed.begin(), Stored.Indexed.end(), Stored.InRecordOrder.begin(),
                        Stored.InRecordOrder.end(), std::back_inserter(notInUse));
    // A record its index doesn't hold is one the login and the rights would
    // read but the table's windows and Pack/Repair's naming would not: a user
    // deleted comes back so when a damaged status byte reads "in use" again.
    if (!notIndexed.empty())
        found.push_back(Counted(notIndexed.size(), "record", "records") + " in use in its data file " +
                        (notIndexed.size() == 1 ? "is" : "are") + " not held by its index");
    if (!notInUse.empty())
        found.push_back("its index holds " + Counted(notInUse.size(), "record", "records") +
                        " its data file doesn't hold in use");
    if (Stored.HeaderCount != static_cast<std::int64_t>(records))
        found.push_back("its header counts " + Counted(static_cast<std::size_t>(std::max(Stored.HeaderCount, 0)),
                                                       "record", "records") +
                        " where " + std::to_string(records) + " are in use");
    std::string text;
    for (const std::string& line : found) text += (text.empty() ? "" : "; ") + line;
    return text;
}

}  // namespace

std::string TableTrustDamage(const char* File, bool Definitions) {
    std::unique_ptr<TVOVIDATable> table(NewCompanyTable(nullptr, "tblTrustedTable", File));
    table->SetReadOnly(true);
    table->Open();
    std::string name = File;
    name.resize(std::min(name.size(), name.rfind('.')));
    if (Definitions && CompanyTableRepairs.DefinitionsDamage) {
        if (std::string damage = CompanyTableRepairs.DefinitionsDamage(*table, name); !damage.empty()) return damage;
    }
    // Every record a reader can take is checked: those a statement reads (the
    // login and every rights read), every slot not marked deleted, and those
    // the index holds, against each other and the header's count. Another
    // copy of the program that writes meanwhile makes the walks disagree for
    // no damage: they are made again until nothing changed between.
    for (int attempt = 0;; ++attempt) {
        const std::optional<std::uint64_t> before = table->LookForChanges();
        std::optional<TStoredRecords> stored = StoredRecords(*table);
        if (!stored) break;
        if (attempt < 4 && table->LookForChanges() != before) continue;
        return StoredRecordsDamage(*stored);
    }
    // A server's table: the records its index holds, as the server gives them.
    int records = 0, damaged = 0;
    for (table->First(); !table->Eof(); table->Next()) {
        ++records;
        if (!table->RecordHashSound()) ++damaged;
    }
    if (damaged == 0) return {};
    if (records == 1) return "its record's bytes don't match its checksum";
    return "the bytes of " + std::to_string(damaged) + " of its " + std::to_string(records) +
           " records don't match their checksums";
}

namespace {

// An error of a damaged table file as the user reads it: a file the engine
// takes for one of "another version" or "not valid" is one whose header was
// damaged, since every file of a company is this release's.
QString DamageText(const vovida::EVOVIDAEngineError& Error) {
    if (Error.ErrorCode != vovida::VOVIDA_OLDVERSION && Error.ErrorCode != vovida::VOVIDA_BADSIGNATURE)
        return ErrorText(Error);
    return ScreenText("A file of the table '" + vovida::ExtractFileName(Error.TableName) +
                      "' is damaged: its header doesn't read as a table file's (VOVIDA Engine Error # " +
                      std::to_string(Error.ErrorCode) + ")");
}

}  // namespace

bool TfrmOstrel::TellCompanyNotWritable(const QString& where, const QString& folder) {
    VOVIDADatabase1->Open();
    if (CompanyWritable()) return true;
    // Changes a program that stopped left unfinished can't be put back here:
    // the company isn't shown at all rather than with a table as it left it.
    const vovida::TDataDirectory* directory = VOVIDADatabase1->EngineDirectory();
    const std::vector<std::string> unfinished =
        directory != nullptr ? directory->UnfinishedTableWrites() : std::vector<std::string>();
    const bool importCutOff = !session_.remote && vovida::DiskFileExists(Ansi(ImportMarkerFile(folder)));
    const TReadOnlyOpen open = ReadOnlyOpenText(where, unfinished, importCutOff);
    if (open.Refused) {
        VOVIDADatabase1->Close();
        MessageBox(open.Text, Application().Title(), mbOK, TMsgIcon::Stop);
        return false;
    }
    MessageBox(open.Text, Application().Title(), mbOK, TMsgIcon::Information);
    return true;
}

bool TfrmOstrel::OpenCompanyTable(const QString& where) {
    try {
        tblCompany->Open();
        return true;
    } catch (const vovida::EVOVIDAEngineError& error) {
        if (!IsTableDamage(error)) throw;
        MessageBox(where + QStringLiteral("...\n\n") + DamageText(error) +
                       QStringLiteral("\n\nThe program will now attempt to repair it."),
                   Application().Title(), mbOK, TMsgIcon::Exclamation);
    }
    tblCompany->Close();
    // An index or empty BLOB file made anew loses nothing: the table opens with
    // its record.
    std::vector<std::string> mended;
    if (CompanyTableRepairs.MendFiles) {
        try {
            mended = CompanyTableRepairs.MendFiles("Company");
        } catch (const std::exception&) {
            // The repair below says what it finds.
        }
    }
    if (!mended.empty()) {
        try {
            tblCompany->Open();
            MessageBox(QString::fromStdString(vovida::AnsiToUtf8(JoinedSentences(mended))), Application().Title(),
                       mbOK, TMsgIcon::Information);
            return true;
        } catch (const std::exception&) {
            tblCompany->Close();
        }
    }
    return RepairCompanyTableNow(where);
}

bool TfrmOstrel::RepairCompanyTableNow(const QString& where) {
    try {
        QString report;
        if (CompanyTableRepairs.RepairTable) {
            report = CompanyTableRepairs.RepairTable("Company");
        } else {
            tblCompany->RepairTable(false);
        }
        tblCompany->Open();
        // The record the repair could not keep is entered again once a user is
        // logged in; the message that says so tells the rest.
        if (tblCompany->IsEmpty()) {
            companyRecordLost_ = true;
            lostCompanyReport_ = report;
        } else if (!report.isEmpty()) {
            MessageBox(report, Application().Title(), mbOK, TMsgIcon::Information);
        }
        return true;
    } catch (const std::exception& error) {
        try {
            tblCompany->Close();
        } catch (const std::exception&) {
        }
        MessageBox(where + QStringLiteral("...\n\nThe Company table could not be repaired:\n") + ErrorText(error),
                   Application().Title(), mbOK, TMsgIcon::Stop);
        return false;
    }
}

void TfrmOstrel::ReenterLostCompany() {
    // Only a user with the Your Company right can enter it: one without is
    // told who can, and no window opens to be refused.
    const bool mayEnter = CompanySession().AllowedAsStored(kYourCompanyRight.Name);
    QString text = QStringLiteral("The company record in the Company table was lost to damage: the company's name, "
                                  "address, Fiscal Year, year-end month and period ranges must be entered again.\n\n") +
                   (mayEnter ? QStringLiteral("Your Company opens now: enter them and save.")
                             : QStringLiteral("A user allowed access to Your Company must enter them in File > General "
                                              "> Your Company and save.")) +
                   QStringLiteral(" Posting and Year-End are refused until then.");
    if (!lostCompanyReport_.isEmpty()) text += QStringLiteral("\n\nWhat the repair did:\n") + lostCompanyReport_;
    lostCompanyReport_.clear();
    MessageBox(text, Application().Title(), mbOK, TMsgIcon::Exclamation);
    // A row stands in for the lost one, without a Fiscal Year: the company
    // window shows it to be filled in, and posting and the year-end know it
    // for what it is until it is saved.
    if (tblCompany->IsEmpty()) {
        // The program's own row, made for no user's command.
        const TWritesUnder own = TWritesUnder::Program();
        tblCompany->Append();
        tblCompany->FieldByName("CompanyNo")->SetAsInteger(1);
        tblCompany->FieldByName("CompanyName")->SetAsString(kLostCompanyName);
        tblCompany->FieldByName("APInvPONumbers")->SetAsBoolean(false);
        tblCompany->FieldByName("APInvDescriptions")->SetAsBoolean(false);
        tblCompany->FieldByName("ARInvoiceStyle")->SetAsInteger(0);
        tblCompany->FieldByName("ARInvoiceCopies")->SetAsInteger(1);
        tblCompany->FieldByName("ApplicationVersion")->SetAsString(kDataVersion);
        tblCompany->Post();
        tblCompany->FlushBuffers();
    }
    if (mayEnter) mnuYourCompanyClick();
    tblCompany->Refresh();
}

void TfrmOstrel::CloseCompanyForms() {
    CloseOtherForms("All forms must be closed before changing to another company");
    if (VOVIDASession1->GetDatabaseCount() > 0) VOVIDASession1->GetDatabase(0)->CloseDataSets();
    VOVIDASession1->Close();
    // No company is open until the next one opens: what is written meanwhile
    // (a company being made) is no open company's.
    CompanySession().Closed();
}

bool TfrmOstrel::LoginUser() {
    TCompanySession& session = CompanySession();
    session.NobodyLoggedIn();
    if (!OpenUsersForLogin()) return false;
    // The users as stored now (another copy of the program may have changed
    // them since this one read its table): without any, nobody logs in.
    if (TStoredUsers().Empty()) {
        session.LoggedInWithoutUsers();
        return true;
    }
    // Users left with no one who may set users up are told (with the way back)
    // before the dialog; the copy put back is read again.
    if (TellNoSecurityUser()) return LoginUser();
    // The name and password are checked while the dialog is on screen, so a
    // refusal is told over it and the dialog stays for the next try.
    TfrmDatabaseLogin login(CurrentDatabase, GetWindowsUserName());
    bool noUsers = false;
    QString loggedIn;
    login.CheckLogin = [&noUsers, &loggedIn](const QString& userName, const QString& password) {
        // The users as stored at this moment: another copy of the program may
        // have changed a password or deleted a user while this one waited
        // here, and a company whose last user was deleted has no login.
        TStoredUsers users;
        if (users.Empty()) {
            noUsers = true;
            return true;
        }
        // The Users table keeps a name and a password, as every text field,
        // without their trailing blanks: what was typed at the save logs in
        // when typed again, with or without them.
        const std::string user = WithoutTrailingBlanks(Ansi(userName));
        // A character the table can't keep is kept as "?", like every other
        // such character: a name or password typed with one matches nothing.
        // A user saved without a password has it stored as Null: the empty
        // password typed in is the one that matches it.
        if (KeptExactly(userName) && KeptExactly(password)) {
            const std::optional<TStoredUser> stored = users.Find(user);
            if (stored && stored->Password == WithoutTrailingBlanks(Ansi(password))) {
                loggedIn = ScreenText(user);
                return true;
            }
        }
        MessageBox(QStringLiteral("Invalid User Name or Password."), Application().Title() + QStringLiteral(" Security"),
                   mbOK, TMsgIcon::Stop);
        return false;
    };
    // Nobody is logged in after a cancelled login.
    if (login.ShowModal() != mrOk) return false;
    if (noUsers) {
        session.LoggedInWithoutUsers();
    } else {
        session.LoggedInAs(loggedIn);
    }
    return true;
}

void TfrmOstrel::LogInToOpenCompany() {
    if (LoginUser()) {
        EnableCompanyCommands(true);
        return;
    }
    EnableCompanyCommands(false);
    // Nothing of a company nobody is logged in to stays open: each window asks
    // about its own unsaved changes as it closes, and one kept open refuses
    // its writes, offering the login again.
    CloseOtherForms(nullptr);
}

bool TfrmOstrel::OpenUsersForLogin() {
    QString failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            OpenUsers();
            // Every row is checked as Pack/Repair checks it before a login or
            // a right is taken from any: damage the mend of files below can't
            // help with.
            const std::string damage = TableTrustDamage("Users.DAT");
            if (damage.empty()) return true;
            failure = QStringLiteral("Users: ") + ScreenText(damage) + QLatin1Char('.');
            tblUsers->Close();
            break;
        } catch (const vovida::EVOVIDAEngineError& error) {
            if (!IsTableDamage(error)) throw;
            failure = DamageText(error);
        }
        // A damaged or missing index is made anew from the records, as
        // Pack/Repair makes it, and the table read again; nothing else is
        // mended here, so no user's row is lost.
        std::vector<std::string> mended;
        if (attempt == 0 && CompanyTableRepairs.MendFiles) {
            try {
                tblUsers->Close();
                // Before anyone is logged in: the program's own mend.
                const TWritesUnder own = TWritesUnder::Program();
                mended = CompanyTableRepairs.MendFiles("Users");
            } catch (const std::exception&) {
            }
        }
        if (mended.empty()) break;
        MessageBox(QString::fromStdString(vovida::AnsiToUtf8(JoinedSentences(mended))), Application().Title(), mbOK,
                   TMsgIcon::Information);
    }
    // The users and their rights can't be trusted: nobody can be let in. The
    // company stays open for Pack/Repair, which repairs the table.
    CompanySession().UsersUnreadable();
    const QString told =
        QStringLiteral("The Users table of this company is damaged:\n\n") + failure +
        QStringLiteral("\n\nNo one can log in on it, so only File > General > Pack/Repair is available: run it to "
                       "repair the table (it leaves out the records it finds damaged and names them), and you will "
                       "be asked to log in once the table can be read again.");
    // The copy Pack/Repair kept, once in place, is read and checked again.
    if (OfferUsersRestore(told, QStringLiteral("If Pack/Repair can't repair the Users table, or leaves no user who "
                                               "may use Security,")))
        return OpenUsersForLogin();
    return false;
}

bool TfrmOstrel::OfferUsersRestore(const QString& told, const QString& lastResort) {
    QString copy;
    if (CompanyTableRepairs.KeptUsersCopy) {
        try {
            copy = CompanyTableRepairs.KeptUsersCopy();
        } catch (const std::exception&) {
            // No copy to offer: the last resort below.
        }
    }
    const QString title = Application().Title() + QStringLiteral(" Security");
    if (copy.isEmpty()) {
        MessageBox(told + QStringLiteral("\n\n") + lastResort +
                       QStringLiteral(" restore the Users table's files (Users.dat and Users.idx) from the company's "
                                      "last backup into ") +
                       QDir::toNativeSeparators(CurrentDatabase) +
                       QStringLiteral(", with no one else using the company and the table's journal and move record "
                                      "(Users.jnl, users.mvr) removed from there first where there are any (left "
                                      "there, they would be put back over the files restored), or restore the "
                                      "whole company."),
                   title, mbOK, TMsgIcon::Stop);
        return false;
    }
    if (MessageBox(told + QStringLiteral("\n\n") + copy +
                       QStringLiteral("\n\nPut that copy in the Users table's place now? The table as it is now "
                                      "is kept as its backup files."),
                   title, mbYes | mbNo, TMsgIcon::Stop, mrNo) != mrYes) {
        return false;
    }
    try {
        // Asked before anyone is logged in, to let one in: the program's own.
        const TWritesUnder own = TWritesUnder::Program();
        MessageBox(CompanyTableRepairs.RestoreKeptUsers(), Application().Title(), mbOK, TMsgIcon::Information);
        return true;
    } catch (const std::exception& error) {
        MessageBox(QStringLiteral("The Users table could not be restored:\n") + ErrorText(error), Application().Title(),
                   mbOK, TMsgIcon::Stop);
        return false;
    }
}

bool TfrmOstrel::TellNoSecurityUser() {
    TComponent owner(nullptr);
    TVOVIDATable* users = NewCompanyTable(&owner, "tblSecurityUsers", "Users.DAT");
    users->SetReadOnly(true);
    users->Open();
    if (users->IsEmpty()) return false;
    TField* right = users->FieldByName("Security");
    for (users->First(); !users->Eof(); users->Next()) {
        if (!right->IsNull() && right->AsBoolean()) return false;
    }
    users->Close();
    return OfferUsersRestore(
        QStringLiteral("No user of this company may use Security: the users and their rights can't be set up or "
                       "changed in File > General > Security. The users who could were most likely lost to damage."),
        QStringLiteral("To set users up again,"));
}

void TfrmOstrel::AfterPackRepair() {
    const TCompanySession& session = CompanySession();
    if (!session.CompanyOpen() || !tblCompany->Active()) return;
    // The company record Pack/Repair could not keep.
    if (tblCompany->IsEmpty() || tblCompany->FieldByName("FiscalYear")->IsNull()) companyRecordLost_ = true;
    if (session.PackRepairOnly()) {
        EnableCompanyCommands(LoginUser());
        return;
    }
    // A repair that left no user who may set users up says so; the copy put
    // back asks the login again.
    bool restored = false;
    try {
        restored = session.LoggedIn() && SecurityActive && TellNoSecurityUser();
    } catch (const std::exception&) {
        // A Users table Pack/Repair could not repair: its report said so.
    }
    if (restored) {
        EnableCompanyCommands(LoginUser());
        return;
    }
    if (companyRecordLost_ && session.LoggedIn()) {
        companyRecordLost_ = false;
        ReenterLostCompany();
    }
}

bool TfrmOstrel::SecurityAdminExists() { return SecurityAdminRemains(std::nullopt, std::nullopt); }

bool TfrmOstrel::SecurityAdminRemains(const std::optional<std::string>& replaced, std::optional<bool> added) {
    // The rows as they stand now (another user window or another copy of the
    // program may have changed them); the Users table's current row stays
    // where it is.
    bool anyUser = added.has_value();
    bool security = added.value_or(false);
    for (const TStoredUser& user : TStoredUsers().All()) {
        if (replaced && user.Name == *replaced) continue;
        anyUser = true;
        security = security || user.Security;
    }
    if (!anyUser || security) return true;
    // The first line says what is refused: a save, a delete, or the exit (and
    // the Security window's close).
    const QString refused =
        added ? QStringLiteral("The user can't be saved without access to Security...")
        : replaced ? QStringLiteral("'") + QString::fromStdString(vovida::AnsiToUtf8(*replaced)) +
                         QStringLiteral("' can't be deleted...")
                   : QStringLiteral("Exit not allowed yet...");
    MessageBox(refused + QStringLiteral("\n\nIf security is active (one or more users specified), then at least one "
                                        "user must be allowed access to Security."),
               Application().Title(), mbOK, TMsgIcon::Stop);
    return false;
}

void TfrmOstrel::tblUsersBeforeDelete(TDataSet* DataSet) {
    const std::string user = DataSet->FieldByName("UserName")->AsString();
    if (!SecurityAdminRemains(user, std::nullopt)) throw vovida::EAbort();
    QString name = ScreenText(user);
    if (MessageDlg(QStringLiteral("Delete '") + name + QStringLiteral("'?"), TMsgDlgType::mtConfirmation,
                   mbOK | mbCancel) != mrOk) {
        throw vovida::EAbort();
    }
}

bool TfrmOstrel::HasAccess(const QString& right, const QString& caption) { return ostrel::HasAccess(right, caption); }

bool TfrmOstrel::HasLogin(const QString& caption) { return ostrel::HasLogin(caption); }

void TfrmOstrel::EnableCompanyCommands(bool enabled) {
    const TCompanySession& session = CompanySession();
    // No command of a company nobody is logged in to.
    const bool on = enabled && session.CompanyOpen() && session.LoggedIn();
    mnuGL->menuAction()->setEnabled(on);
    QList<QAction*> general = mnuGeneral->actions();
    for (int i = 0; i + 1 < general.size(); ++i) {
        general[i]->setEnabled(on || (session.PackRepairOnly() && session.CompanyOpen() &&
                                      general[i]->objectName() == QLatin1String("mnuPackRepair")));
    }
    for (QToolButton* button : toolbarButtons_) button->setEnabled(on);
    if (on && companyRecordLost_) {
        companyRecordLost_ = false;
        ReenterLostCompany();
    }
}

void TfrmOstrel::CheckNoPreviewOpen() {
    for (TForm* form : Application().Forms()) {
        if (form->objectName().left(10) == QLatin1String("frmPreview")) {
            MessageDlg(QStringLiteral("Please close any report preview windows before changing to another company."),
                       TMsgDlgType::mtInformation, mbOK);
            throw vovida::EAbort();
        }
    }
}

// ---------------------------------------------------------------------------
// Company selection

void TfrmOstrel::mnuSelectCompany(QAction* item) {
    CheckNoPreviewOpen();
    if (!item->data().isValid()) {
        QPointer<TForm> select;
        {
            THourGlass wait;
            select = NewSelectCompanyWindow(*this);
        }
        select->ShowModal();
        return;
    }
    QString name = item->data().toString();
    if (!session_.remote && name == QLatin1String(kSampleDataName)) {
        QString folder = CompanyFolder(name);
        if (folder.isEmpty() || !FolderHoldsDatabase(folder)) {
            ShowSampleCompanyDialog();
            return;
        }
    }
    OpenCompanyByName(name);
}

void TfrmOstrel::OpenCompanyByName(const QString& name) {
    if (!OpenCompany(name, CompanyFolder(name)) || !LoginUser()) {
        EnableCompanyCommands(false);
        return;
    }
    EnableCompanyCommands(true);
    if (CompanyTableEmpty()) ShowModalWindow(QStringLiteral("TfrmGettingStarted"));
}

int TfrmOstrel::ShowSampleCompanyDialog() {
    const TCommandWindow* entry = FindCommandWindow(QStringLiteral("TfrmCompanyDatabase"));
    if (!entry) return mrNone;
    TForm* dialog;
    {
        THourGlass wait;
        dialog = entry->create();
    }
    dialog->setWindowTitle(QStringLiteral("Create Sample Data"));
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("editCompanyName"))) {
        edit->setText(QLatin1String(kSampleDataName));
        LockSampleCompanyName(edit);
    }
    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("editDatabase"))) {
        edit->setText(DataRootFolder + QStringLiteral("/Data"));
    }
    return dialog->ShowModal();
}

// ---------------------------------------------------------------------------
// Opening windows

void TfrmOstrel::ShowSharedWindow(const QString& className, const QString& name, bool withResets) {
    const TCommandWindow* entry = FindCommandWindow(className);
    if (!entry) return;
    THourGlass wait;
    TForm* window = Application().FindForm(name);
    bool existed = window != nullptr;
    if (!window) window = entry->create();
    if (withResets && entry->resets) entry->resets(*window, existed);
    if (window->isMinimized()) window->showNormal();
    if (existed && window->isVisible()) window->CallFormShow();
    window->Show();
}

void TfrmOstrel::ShowWindowFoundOrCreated(const QString& className, const QString& name) {
    const TCommandWindow* entry = FindCommandWindow(className);
    if (!entry) return;
    THourGlass wait;
    TForm* window = Application().FindForm(name);
    if (!window) window = entry->create();
    window->Show();
}

int TfrmOstrel::ShowModalWindow(const QString& className) {
    const TCommandWindow* entry = FindCommandWindow(className);
    if (!entry) return mrNone;
    TForm* dialog;
    {
        THourGlass wait;
        dialog = entry->create();
    }
    return dialog->ShowModal();
}

// ---------------------------------------------------------------------------
// Commands

void TfrmOstrel::mnuAccountsClick() {
    if (Allowed(kGLAccountsRight)) {
        ShowSharedWindow(QStringLiteral("TfrmGLAccounts"), QStringLiteral("frmGLAccounts"), true);
    }
}

void TfrmOstrel::mnuJVsClick() {
    if (Allowed(kJVsRight)) {
        ShowSharedWindow(QStringLiteral("TfrmJVs"), QStringLiteral("frmJVs"), true);
    }
}

void TfrmOstrel::mnuBudgetClick() {
    if (Allowed(kGLBudgetRight)) {
        ShowSharedWindow(QStringLiteral("TfrmGLBudget"), QStringLiteral("frmGLBudget"), true);
    }
}

void TfrmOstrel::mnuGLTotalsClick() {
    if (Allowed(kGLBalancesRight)) {
        ShowSharedWindow(QStringLiteral("TfrmGLBalances"), QStringLiteral("frmGLBalances"), true);
    }
}

void TfrmOstrel::mnuGLHistoryClick() {
    if (Allowed(kGLHistoryRight)) {
        ShowSharedWindow(QStringLiteral("TfrmGLHistory"), QStringLiteral("frmGLHistory"), true);
    }
}

void TfrmOstrel::mnuGLChartsClick() {
    if (Allowed(kGLReportsRight)) {
        ShowWindowFoundOrCreated(QStringLiteral("TfrmGLCharts"), QStringLiteral("frmGLCharts"));
    }
}

void TfrmOstrel::mnuGLReportsClick() {
    if (Allowed(kGLReportsRight)) {
        ShowWindowFoundOrCreated(QStringLiteral("TfrmGLReports"), QStringLiteral("frmGLReports"));
    }
}

void TfrmOstrel::btnReportsClick() { mnuGLReportsClick(); }

void TfrmOstrel::mnuYourCompanyClick() {
    if (Allowed(kYourCompanyRight)) {
        ShowSharedWindow(QStringLiteral("TfrmCompany"), QStringLiteral("frmCompany"), false);
    }
}

void TfrmOstrel::mnuPackRepairClick() {
    if (Allowed(kPackRepairRight)) {
        RequireWritableCompany();
        ShowModalWindow(QStringLiteral("TfrmPack"));
        AfterPackRepair();
    }
}

void TfrmOstrel::mnuImportClick() {
    if (!Allowed(kImportRight)) return;
    RequireWritableCompany();
    ShowModalWindow(QStringLiteral("TfrmImport"));
}

void TfrmOstrel::mnuSecurityClick() {
    if (Allowed(kSecurityRight)) {
        ShowSharedWindow(QStringLiteral("TfrmUsers"), QStringLiteral("frmUsers"), false);
    }
}

void TfrmOstrel::mnuBackupOptionsClick() {
    if (!HasLogin(QStringLiteral("Backup Options"))) return;
    // Its one choice is stored in the company record.
    RequireWritableCompany();
    ReadCompanyAgain();
    if (!CompanyName()) {
        QString question = QStringLiteral(
            "\"Your Company\" info must be entered before you can set backup options.\n\n"
            "Would you like to enter it now?");
        if (MessageBox(question, Application().Title(), mbYes | mbNo, TMsgIcon::Question) == mrYes) {
            mnuYourCompanyClick();
            if (TForm* company = Application().FindForm(QStringLiteral("frmCompany"))) {
                if (auto* edit = company->findChild<QLineEdit*>(QStringLiteral("editCompanyName"))) {
                    edit->show();
                    edit->setFocus();
                }
            }
        }
        return;
    }
    ShowModalWindow(QStringLiteral("TfrmBackupOptions"));
}

void TfrmOstrel::mnuBackupClick() {
    if (HasLogin(QStringLiteral("Backup"))) ShowModalWindow(QStringLiteral("TfrmBackup"));
}

void TfrmOstrel::mnuPurgeOldDataClick() {
    if (Allowed(kPurgeRight)) {
        ShowModalWindow(QStringLiteral("TfrmPurge"));
    }
}

void TfrmOstrel::mnuSettingsClick() {
    if (!Allowed(kSecurityRight)) return;
    QString question = QStringLiteral("Location of settings is:\n") + SettingsFileName() +
                       QStringLiteral("\n\nChanging settings can cause problems.\nDo you want to proceed?");
    if (MessageBox(question, Application().Title(), mbYes | mbNo, TMsgIcon::Exclamation, mrNo) == mrYes) {
        OpenOrTell(QUrl::fromLocalFile(SettingsFileName()));
    }
}

void TfrmOstrel::mnuNewCompanyClick() {
    CheckNoPreviewOpen();
    bool labelShown = lblNewCompany->isVisible();
    lblNewCompany->hide();
    if (ShowModalWindow(QStringLiteral("TfrmCompanyDatabase")) == mrOk) {
        BuildCompaniesMenu();
    } else {
        lblNewCompany->setVisible(labelShown);
    }
}

void TfrmOstrel::mnuOrganizeCompaniesClick() {
    if (ShowModalWindow(QStringLiteral("TfrmOrganizeCompanies")) == mrYes) BuildCompaniesMenu();
}

void TfrmOstrel::mnuExitClick() { Close(); }

void TfrmOstrel::mnuCompanyNameClick() {
    SetCompanyNameShown(mnuCompanyName->isChecked());
    SettingsFile().WriteBool(kGeneralSection, "ViewCompanyName", mnuCompanyName->isChecked());
}

void TfrmOstrel::mnuToolbarTextClick() {
    ArrangeToolbar();
    SettingsFile().WriteBool(kGeneralSection, "ToolbarText", mnuToolbarText->isChecked());
}

void TfrmOstrel::mnuConfirmExitClick() {
    SettingsFile().WriteBool(kGeneralSection, "ViewConfirmExit", mnuConfirmExit->isChecked());
}

void TfrmOstrel::mnuHideDesktopIconswhenactiveClick() {
    // There are no desktop icons to hide here (the item is never shown); the
    // choice is only kept.
    SettingsFile().WriteBool(kGeneralSection, "HideDesktopIconsWhenActive",
                             mnuHideDesktopIconswhenactive->isChecked());
}

void TfrmOstrel::mnuHelpTopicsClick() { ShowHelpContext(0); }
void TfrmOstrel::mnuTechnicalSupportClick() { ShowHelpContext(510); }
void TfrmOstrel::mnuSourceCodeClick() { ShowHelpContext(520); }

void TfrmOstrel::SendEmail(const QString& subjectStart) {
    QString subject = subjectStart + windowTitle() + QLatin1Char(' ') + QLatin1String(kDataVersion);
    auto tell = [subject] {
        MessageDlg(QStringLiteral("No compatible email program found...\n\nPlease send an email to ") +
                       QLatin1String(kSupportAddress) + QStringLiteral("\nSubject: ") + subject,
                   TMsgDlgType::mtInformation, mbOK);
    };
    if (!OpenUrl(MailToUrl(QLatin1String(kSupportAddress), subject), tell)) tell();
}

void TfrmOstrel::mnuSupportSendEmailClick() { SendEmail(QStringLiteral("Support for ")); }
void TfrmOstrel::mnuCustomizationSendEmailClick() { SendEmail(QStringLiteral("Customization for ")); }
void TfrmOstrel::mnuFeedbackSendEmailClick() { SendEmail(QStringLiteral("Feedback for ")); }

void TfrmOstrel::OpenWebPage(const QString& address) {
    OpenOrTell(WebPageUrl(QLatin1String(kWebSite) + address, QLatin1String(kWebQuery)));
}

void TfrmOstrel::mnuHomeClick() { OpenWebPage(QString()); }
void TfrmOstrel::mnuApplicationHomeClick() { OpenWebPage(QStringLiteral("ostrel-gl/")); }
void TfrmOstrel::mnuDownloadClick() { OpenWebPage(QStringLiteral("ostrel-gl/download/")); }
void TfrmOstrel::mnuCustomizationClick() { OpenWebPage(QStringLiteral("customization/")); }

void TfrmOstrel::mnuContactClick() {
    OpenOrTell(WebPageUrl(QLatin1String(kWebSite) + QStringLiteral("contact/"),
                       QLatin1String(kWebQuery) + txtCompanyName->text().left(3)));
}

void TfrmOstrel::mnuAboutClick() {
    auto* about = new TfrmAbout();
    about->ShowModal();
}

void TfrmOstrel::txtCompanyNameClick() {
    // Opens File > Companies, as F10, Down, Down, Down and Right would.
    MenuBar()->setActiveAction(mnuFile->menuAction());
    mnuFile->setActiveAction(mnuCompanies->menuAction());
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(mnuFile, &right);
}

// ---------------------------------------------------------------------------
// Settings file

QString SettingsFileName() { return SettingsFolder + QLatin1Char('/') + QLatin1String(kSettingsFileName); }

TIniFile SettingsFile() { return TIniFile(SettingsFileName().toStdString()); }

QString CompanyFolder(const QString& name) {
    return QString::fromStdString(SettingsFile().ReadString(kCompaniesSection, name.toStdString(), ""));
}

}  // namespace ostrel

namespace ostrel {

// ---------------------------------------------------------------------------
// The data access components of the main window

void TfrmOstrel::CreateDataComponents() {
    dataComponents_ = std::make_unique<TComponent>(nullptr);
    VOVIDASession1 = new TVOVIDASession(dataComponents_.get());
    VOVIDASession1->SetName("VOVIDASession1");
    VOVIDASession1->SetSessionName("mySession");
    VOVIDADatabase1 = new TVOVIDADatabase(dataComponents_.get());
    VOVIDADatabase1->SetName("VOVIDADatabase1");
    VOVIDADatabase1->SetSessionName("mySession");
    VOVIDADatabase1->SetDatabaseName("myDatabase");
    VOVIDADatabase1->SetKeepTablesOpen(false);
    tblCompany = NewCompanyTable(dataComponents_.get(), "tblCompany", "Company.DAT");
    dsCompany = new TDataSource(dataComponents_.get());
    dsCompany->SetName("dsCompany");
    dsCompany->SetDataSet(tblCompany);
    tblUsers = NewCompanyTable(dataComponents_.get(), "tblUsers", "Users.DAT");
    tblUsers->BeforeDelete = [this](TDataSet* DataSet) { tblUsersBeforeDelete(DataSet); };
}

void TfrmOstrel::ApplySessionSettings() {
    TVOVIDAEngine* engine = GetEngineComponent();
    engine->FilterRecordCounts = engineTuning_.filterRecordCounts;
    engine->SetMaxTableIndexBufferSize(engineTuning_.maxTableIndexBufferSize);
    engine->SetCreateTempTablesInDatabase(engineTuning_.createTempTablesInDatabase);

    TVOVIDASession& s = *VOVIDASession1;
    s.SetSessionType(session_.remote ? stRemote : stLocal);
    s.SetLockProtocol(session_.pessimisticLocking ? lpPessimistic : lpOptimistic);
    s.SetLockRetryCount(static_cast<std::uint8_t>(session_.lockRetryCount));
    s.SetLockWaitTime(static_cast<std::uint16_t>(session_.lockWaitTime));
    s.SetProgressSteps(static_cast<std::uint16_t>(session_.progressSteps));
    s.SetPrivateDir(Ansi(session_.privateDirectory));
    s.SetRemoteAddress(session_.remoteAddress.isEmpty() ? std::string("127.0.0.1")
                                                        : session_.remoteAddress.toStdString());
    s.SetRemoteHost(session_.remoteHost.toStdString());
    s.SetRemotePort(session_.remotePort);
    s.SetRemoteUser(session_.remoteUser.toStdString());
    s.SetRemotePassword(session_.remotePassword.toStdString());
    s.SetRemoteEncryption(session_.remoteEncryption);
    s.SetRemoteCompression(static_cast<std::uint8_t>(session_.remoteCompression));
    s.SetRemoteTimeout(static_cast<std::uint16_t>(session_.remoteTimeout));
    s.SetRemotePing(session_.remotePing);
    s.SetRemotePingInterval(static_cast<std::uint16_t>(session_.remotePingInterval));
    s.SetRemoteTrace(session_.remoteTrace);
}

}  // namespace ostrel
