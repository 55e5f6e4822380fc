// What a clerk meets when the server fails: a server that cannot be reached at the start
// (UnreachableServer: a port where nothing listens), and one that stops during a login, during
// the service figures and during a download, and comes back (ServerClerkOutage, each case on a
// server of its own, stopped and started with scripts/server halt and start). Every failure is a
// message box in velda and one line with status 1 in velda-export, within the connect timeout;
// an earlier download file stays; once the server is back the next action works in the same
// program.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/Login1.h"
#include "app/M_cpny.h"
#include "app/pay1.h"
#include "download/core/leavedownload.h"
#include "download/fmdnload.h"
#include "rtl/progfolder.h"
#include "tests/app/app_test_support.h"
#include "tests/download/download_test_support.h"
#include "tests/support/demo_folder.h"
#include "tests/support/server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/ui/simulate.h"
#include "tests/tools/tool_test_support.h"

namespace {

using tooltest::Quote;
using tooltest::Tool;

namespace fs = std::filesystem;
namespace sim = ui::sim;
using downloadtest::readFile;
using downloadtest::writeFile;
using tooltest::Result;
using Clock = std::chrono::steady_clock;

// The engine's connect timeout is 10 seconds; a failure must be told well before a clerk would
// think the program hangs.
constexpr auto kPatience = std::chrono::seconds(12);
// A server that answers nothing is given up at the connect timeout itself.
constexpr auto kConnectPatience = std::chrono::seconds(16);

// Runs `thaw` when it goes, or after `limit` if that comes first: a server made to hang is
// continued however a test ends, and no test waits for it for ever.
class Thaw {
  public:
    Thaw(std::function<void()> thaw, std::chrono::seconds limit)
        : thread_([thaw = std::move(thaw), limit](std::stop_token stop) {
              std::mutex mutex;
              std::condition_variable_any wake;
              std::unique_lock lock(mutex);
              wake.wait_for(lock, stop, limit, [] { return false; });
              thaw();
          }) {}

  private:
    std::jthread thread_;
};

// A port on this machine where nothing listens: one the system just gave out and took back.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

// The window fixture's duties for a fixture that is not an apptest::AppTest.
class WindowDuties {
  protected:
    void StartWindows() {
        ui::Script().Clear();
        ui::Application().ClearMessages();
        ui::Application().SetTitle(apptest::kTitle);
        savedDateFormat_ = rtl::FormatSettings().ShortDateFormat;
    }
    void EndWindows() {
        EXPECT_EQ(ui::Script().Pending(), 0) << "script steps left unused";
        EXPECT_EQ(ui::Script().Errors(), std::vector<std::string>{});
        ui::Script().Clear();
        ui::Application().DestroyForms();
        rtl::FormatSettings().ShortDateFormat = savedDateFormat_;
    }
    static std::vector<std::string> MessageTexts() {
        std::vector<std::string> texts;
        for (const auto& m : ui::Application().Messages()) texts.push_back(m.text);
        return texts;
    }

  private:
    std::string savedDateFormat_;
};

// ---- a server that cannot be reached ----------------------------------------------------------

class UnreachableServer : public ::testing::Test, protected WindowDuties {
  protected:
    void SetUp() override {
        StartWindows();
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
        port_ = FreePort();
        ASSERT_NE(port_, 0);
        path_ = "postgresql://velda:Topsecret-42@127.0.0.1:" + std::to_string(port_) + "/velda/";
        shown_ = "postgresql://velda:***@127.0.0.1:" + std::to_string(port_) + "/velda";
        fs::create_directories(Program());
        writeFile((Program() / "VELDA.ini").string(), "[PATH]\r\nDIR=" + path_ + "\r\n");
    }
    void TearDown() override { EndWindows(); }
    fs::path Program() const { return dir_ / "program"; }
    // The whole text: the path with its password masked and libpq's reason, on one line.
    std::string Refused() const {
        return "Error 6040: Cannot connect to " + shown_ +
               ": connection to server at \"127.0.0.1\", port " + std::to_string(port_) +
               " failed: Connection refused.";
    }

    testsupport::TempFolder temp_{"velda-unreachable"};
    const fs::path dir_ = temp_.path();
    int port_ = 0;
    std::string path_, shown_;
};

TEST_F(UnreachableServer, TheCompanyListSaysSoAtOnceAndStaysOpen) {
    rtl::ScopedProgramFolderForTesting folder(Program().string());
    ui::Script().Message(ui::IDOK);
    const auto started = Clock::now();
    auto form = ui::NewForm<app::TFormCompany>();
    form->Show();
    EXPECT_LT(Clock::now() - started, kPatience);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0], Refused());
    EXPECT_TRUE(form->Visible());
    EXPECT_EQ(form->wwDBGrid1->VisibleRowCount(), 0);
    EXPECT_EQ(form->Panel1->Caption(), "");
    form.reset();
}

TEST_F(UnreachableServer, VeldaExportSaysSoInOneLineAndKeepsTheEarlierFile) {
    writeFile((dir_ / "leave.txt").string(), "earlier\r\n");
    for (const std::string& folder : {path_, Program().string()}) {
        for (const std::string& run :
             {std::string("--list"), std::string("--company A01 --user MASTER --output ") +
                                         Quote((dir_ / "leave.txt").string())}) {
            SCOPED_TRACE(folder + " " + run);
            const auto started = Clock::now();
            const Result r =
                tooltest::RunCaptured("env VELDA_PASSWORD=master " + Tool("velda-export") +
                                          " --folder " + Quote(folder) + " " + run + " </dev/null",
                                      dir_);
            EXPECT_LT(Clock::now() - started, kPatience);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "velda-export: " + Refused() + "\n");
            EXPECT_EQ(readFile((dir_ / "leave.txt").string()), "earlier\r\n");
        }
    }
}

// ---- a server that stops and comes back -------------------------------------------------------

// A server of the case's own with the demo copied to it, a program folder whose VELDA.ini names
// it, and the demo folder itself for the files the downloads must write.
class ServerClerkOutage : public ::testing::Test, protected WindowDuties {
  protected:
    void SetUp() override {
        StartWindows();
        ASSERT_FALSE(dir_.empty()) << "no temporary folder";
        ASSERT_FALSE(serverFolder_.path().empty()) << "no temporary folder";
        int status = 0;
        const std::string out =
            testsupport::server_detail::runScript(serverFolder_.path(), "start", status);
        if (status != 0) {
            const std::string reason = "no server: " + testsupport::server_detail::lastLine(out);
            if (testsupport::inCi()) FAIL() << reason;
            GTEST_SKIP() << reason;
        }
        started_ = true;
        path_ = testsupport::server_detail::lastLine(out) + "office/";
        ASSERT_EQ(testsupport::CopyOfDemoFolder(Tool("velda-db"), "--employees 6", Demo()), "");
        const Result r =
            tooltest::RunCaptured("env VELDA_DB_PASSWORD=KORVA4816 " + Tool("velda-db") + " copy " +
                                      Quote(Demo().string()) + " " + Quote(path_) + " </dev/null",
                                  dir_);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        fs::create_directories(Program());
        writeFile((Program() / "VELDA.ini").string(), "[PATH]\r\nDIR=" + path_ + "\r\n");
        folder_ = std::make_unique<rtl::ScopedProgramFolderForTesting>(Program().string());
    }
    void TearDown() override {
        form_.reset();
        folder_.reset();
        EndWindows();
        if (!started_) return;
        int status = 0;
        (void)testsupport::server_detail::runScript(serverFolder_.path(), "stop", status);
    }

    void Server(const char* command) {
        int status = 0;
        const std::string out =
            testsupport::server_detail::runScript(serverFolder_.path(), command, status);
        ASSERT_EQ(status, 0) << command << ": " << out;
    }
    fs::path Demo() const { return dir_ / "demo"; }
    fs::path Program() const { return dir_ / "program"; }
    // Sends a signal to every process of the server: SIGSTOP makes it a server that hangs (the
    // socket still takes connections into its queue, and nothing answers), SIGCONT ends that.
    void SignalServer(int signal) {
        pid_t postmaster = 0;
        std::ifstream(fs::path(serverFolder_.path()) / "data" / "postmaster.pid") >> postmaster;
        ASSERT_GT(postmaster, 0);
        std::vector<pid_t> pids{postmaster};
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // "pid (command) state ppid ...": the command may hold blanks and brackets.
            const size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            pid_t parent = 0;
            std::istringstream(line.substr(close + 1)) >> state >> parent;
            if (parent == postmaster) pids.push_back(std::stoi(name));
        }
        for (pid_t pid : pids) ::kill(pid, signal);
    }
    app::TFormCompany& Start() {
        form_ = ui::NewForm<app::TFormCompany>();
        form_->Show();
        return *form_;
    }
    static void TypeLogin(app::TFormLogin& login) {
        sim::Click(*login.EditUser);
        sim::Type(*login.EditUser, "CLERK1");
        sim::Click(*login.EditPwd);
        sim::Type(*login.EditPwd, "clerk1");
    }
    // The text of a failure of a program that was connected when the server went away: the
    // component, the engine's code, what could not be done and the company's path, on one line
    // ending with libpq's reason.
    void ExpectLost(const std::string& text, const std::string& component,
                    const std::string& doing) const {
        const std::string company = path_ + "COMPANY/A01";
        const std::string head = component + ": Error 6040: Could not " + doing;
        const std::string lost = ": the connection to the server of " + company + " was lost (";
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_NE(text.find(lost), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 2), ").") << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
    // velda-export's line for a server that is not there at the start of a run.
    void ExpectNoServer(const Result& r) const {
        const std::string head = "velda-export: Error 6040: Cannot connect to " +
                                 path_.substr(0, path_.size() - 1) +
                                 ": connection to server on socket ";
        const std::string tail = " failed: No such file or directory.\n";
        EXPECT_EQ(r.err.rfind(head, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.err.size() > tail.size() ? r.err.substr(r.err.size() - tail.size()) : "", tail)
            << r.err;
    }
    // What velda-export writes from the demo folder itself for a layout of the period's month.
    std::string FolderFile(const char* format) {
        const fs::path out = dir_ / ("folder-" + std::string(format) + ".txt");
        const Result r = Export(Demo().string(), format, out);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return readFile(out.string());
    }
    Result Export(const std::string& folder, const char* format, const fs::path& out) {
        return tooltest::RunCaptured("env VELDA_PASSWORD=master " + Tool("velda-export") +
                                         " --folder " + Quote(folder) +
                                         " --company A01 --user MASTER --quiet --format " + format +
                                         " --output " + Quote(out.string()) + " </dev/null",
                                     dir_);
    }

    static rtl::TDateTime MonthStart() {
        int year = 0, month = 0, day = 0;
        rtl::DecodeDate(rtl::Date(), year, month, day);
        return rtl::EncodeDate(year, month, 1);
    }
    static rtl::TDateTime MonthEnd() {
        int year = 0, month = 0, day = 0;
        rtl::DecodeDate(rtl::Date(), year, month, day);
        return rtl::EncodeDate(year, month, rtl::DaysInAMonth(year, month));
    }

    testsupport::TempFolder temp_{"velda-clerk-outage"};
    // The server's folder lies directly in the temporary folder, where its owner (postgres, when
    // the tests run as root) can reach it.
    testsupport::TempFolder serverFolder_{"velda-clerk-server"};
    const fs::path dir_ = temp_.path();
    bool started_ = false;
    std::string path_;
    std::unique_ptr<rtl::ScopedProgramFolderForTesting> folder_;
    ui::TFormPtr<app::TFormCompany> form_;
};

TEST_F(ServerClerkOutage, ALoginWhileTheServerIsAwayIsAMessageAndWorksOnceItIsBack) {
    app::TFormCompany& company = Start();
    ASSERT_EQ(MessageTexts(), std::vector<std::string>{});
    Clock::duration waited{};
    bool sawMain = false;
    ui::Script().Modal<app::TFormLogin>([&](app::TFormLogin& login) {
        TypeLogin(login);
        Server("halt");
        ui::Script().Message();
        const auto started = Clock::now();
        login.BitBtn1->Click();
        waited = Clock::now() - started;
        ASSERT_EQ(MessageTexts().size(), 1u);
        ExpectLost(MessageTexts()[0], "TableCoSetup",
                   "read the table " + path_ + "COMPANY/A01/paypara1.adt");
        EXPECT_TRUE(login.Visible());
        // The same dialog, the same program: the next press works once the server is back.
        Server("start");
        ui::Script().Modal<app::TFormMain>([&](app::TFormMain& main) {
            sawMain = true;
            EXPECT_EQ(main.Caption(), "Alder Freight Ltd");
            EXPECT_EQ(main.StatusBar1->Panels(1).Text(), "Emp Size : 6");
            sim::CloseWindow(main);
        });
        login.BitBtn1->Click();
    });
    company.BitBtn3->Click();
    EXPECT_LT(waited, kPatience);
    EXPECT_TRUE(sawMain);
    EXPECT_EQ(MessageTexts().size(), 1u) << MessageTexts().back();
    EXPECT_TRUE(company.Visible());
}

// The server is stopped and started again while the clerk types the password: nothing was asked
// of it meanwhile, and the press that follows must work.
TEST_F(ServerClerkOutage, ALoginAfterTheServerWasRestartedWorks) {
    app::TFormCompany& company = Start();
    bool sawMain = false;
    ui::Script().Modal<app::TFormLogin>([&](app::TFormLogin& login) {
        TypeLogin(login);
        Server("halt");
        Server("start");
        ui::Script().Modal<app::TFormMain>([&](app::TFormMain& main) {
            sawMain = true;
            sim::CloseWindow(main);
        });
        login.BitBtn1->Click();
        if (login.Visible()) {  // refused: the script's main window step is left for TearDown
            ui::Script().Clear();
            login.BitBtn2->Click();
        }
    });
    company.BitBtn3->Click();
    EXPECT_TRUE(sawMain);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
}

TEST_F(ServerClerkOutage, TheServiceFiguresWhileTheServerIsAwayAreAMessageAndTheListComesBack) {
    app::TFormCompany& company = Start();
    ui::Script().Modal<app::TFormLogin>([&](app::TFormLogin& login) {
        TypeLogin(login);
        login.BitBtn1->Click();  // granted: the service figures come next
        Server("halt");
        ui::Script().Message();
    });
    const auto started = Clock::now();
    company.BitBtn3->Click();
    EXPECT_LT(Clock::now() - started, kPatience);
    ASSERT_EQ(MessageTexts().size(), 1u);
    ExpectLost(MessageTexts()[0], "TableEmp",
               "read the table " + path_ + "COMPANY/A01/EMPLOYEE.adt");
    EXPECT_TRUE(company.Visible());

    // Back: the same list picks the company again, and the work goes on to the main window.
    Server("start");
    ui::Script().Modal<app::TFormLogin>([&](app::TFormLogin& login) {
        TypeLogin(login);
        login.BitBtn1->Click();
    });
    bool sawMain = false;
    ui::Script().Modal<app::TFormMain>([&](app::TFormMain& main) {
        sawMain = true;
        EXPECT_EQ(main.StatusBar1->Panels(0).Text(), "User ID :CLERK1");
        sim::CloseWindow(main);
    });
    company.BitBtn3->Click();
    EXPECT_TRUE(sawMain);
    EXPECT_EQ(MessageTexts().size(), 1u) << MessageTexts().back();
}

TEST_F(ServerClerkOutage, ADownloadWhileTheServerIsAwayKeepsTheEarlierFileAndTheNextOneWorks) {
    const std::string standard = FolderFile("standard"), extended1 = FolderFile("extended1");
    ASSERT_NE(standard, "");
    const std::string target = (dir_ / "leave.txt").string();
    writeFile(target, "earlier\r\n");
    const std::string saved = "Leave download text file has be saved to: [ " + target + " ]";

    app::TFormCompany& company = Start();
    ui::Script().Modal<app::TFormLogin>([&](app::TFormLogin& login) {
        TypeLogin(login);
        login.BitBtn1->Click();
    });
    ui::Script().Modal<app::TFormMain>([&](app::TFormMain& main) {
        ui::Script().Modal<download::Tfmdownload>([&](download::Tfmdownload& d) {
            d.Edit1->SelectAll();
            sim::Type(*d.Edit1, target);
            Server("halt");
            ui::Script().Message();
            const auto started = Clock::now();
            sim::Click(*d.BitBtn3);
            EXPECT_LT(Clock::now() - started, kPatience);
            ASSERT_EQ(MessageTexts().size(), 1u);
            ExpectLost(MessageTexts()[0], "Query1", "");
            EXPECT_EQ(readFile(target), "earlier\r\n");

            // Back: OK again in the same dialog writes the file.
            Server("start");
            ui::Script().Message();
            sim::Click(*d.BitBtn3);
            EXPECT_EQ(MessageTexts().back(), saved);
            EXPECT_TRUE(readFile(target) == standard) << readFile(target).size() << " bytes";
        });
        sim::Click(*main.Profiles);

        // Stopped and started between two downloads: the next one works as if nothing happened.
        Server("halt");
        Server("start");
        ui::Script().Modal<download::Tfmdownload>([&](download::Tfmdownload& d) {
            EXPECT_EQ(d.Edit1->Text(), target);  // remembered from the last time
            d.comboFormatOutput->SetItemIndex(1);
            ui::Script().Message();
            sim::Click(*d.BitBtn3);
        });
        sim::Click(*main.Profiles);
        EXPECT_EQ(MessageTexts().back(), saved);
        EXPECT_TRUE(readFile(target) == extended1) << readFile(target).size() << " bytes";
        sim::CloseWindow(main);
    });
    company.BitBtn3->Click();
    EXPECT_EQ(MessageTexts().size(), 3u);
}

// The server stops while the lines are being written: the lookups still to come cannot be made,
// so the run fails with the engine's text and the earlier file stays as it was, nothing of the
// new one kept. Once the server is back, the same connection writes the whole file.
TEST_F(ServerClerkOutage, AServerThatStopsWhileTheLinesAreWrittenLeavesTheEarlierFile) {
    const std::string whole = FolderFile("standard");
    ASSERT_NE(whole, "");
    // A second application of every one, after it: each line's application is then looked up in
    // the table by employee (the first of equal keys counts, so the lines stay the folder's),
    // and the lines of the employees after the first need the server.
    std::vector<std::vector<std::string>> seconds;
    {
        adstest::FreeTableForm demo((Demo() / "COMPANY" / "A01").string());
        ads::TAdsTable* applications = demo.table("tblleave", "empleave.adt");
        applications->Open();
        for (applications->First(); !applications->Eof(); applications->Next()) {
            std::vector<std::string> row;
            for (const char* field :
                 {"EMPCODE", "leave_code", "ID", "AMPM", "REFERENCE", "REMARKS"})
                row.push_back(applications->FieldByName(field)->AsString());
            row[4] = "second";
            seconds.push_back(row);
        }
        applications->Close();
    }
    ASSERT_FALSE(seconds.empty());
    adstest::addRows(path_ + "COMPANY/A01", "empleave.adt", seconds);

    const std::string target = (dir_ / "leave.txt").string();
    writeFile(target, "earlier\r\n");
    apptest::CompanyStandIn company(path_ + "COMPANY/A01");
    std::int64_t halted = 0;
    try {
        download::TDownloadFile file(target);
        download::RunLeaveDownload(*company.DatabaseMain, MonthStart(), MonthEnd(),
                                   download::TOutputLayout::Standard, file,
                                   [&](std::int64_t done, std::int64_t) {
                                       if (halted) return;
                                       halted = done;
                                       Server("halt");
                                   });
        file.Close();
        ADD_FAILURE() << "written while the server was away";
    } catch (const std::exception& e) {
        ExpectLost(e.what(), "tblleave", "read the table " + path_ + "COMPANY/A01/empleave.adt");
    }
    EXPECT_EQ(halted, 1);
    EXPECT_EQ(readFile(target), "earlier\r\n");
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_NE(entry.path().filename().string().rfind(".velda-", 0), 0u) << entry.path();

    Server("start");
    try {
        download::TDownloadFile file(target);
        download::RunLeaveDownload(*company.DatabaseMain, MonthStart(), MonthEnd(),
                                   download::TOutputLayout::Standard, file);
        file.Close();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    EXPECT_TRUE(readFile(target) == whole) << readFile(target).size() << " bytes";
}

// Two runs on one company connection with the server stopped and started between them: the
// second writes the whole file, as the first did.
TEST_F(ServerClerkOutage, ARunAfterTheServerWasRestartedWorks) {
    const std::string whole = FolderFile("extended1");
    ASSERT_NE(whole, "");
    const std::string target = (dir_ / "leave.txt").string();
    apptest::CompanyStandIn company(path_ + "COMPANY/A01");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        if (run == 1) {
            Server("halt");
            Server("start");
        }
        try {
            download::TDownloadFile file(target);
            download::RunLeaveDownload(*company.DatabaseMain, MonthStart(), MonthEnd(),
                                       download::TOutputLayout::Extended1, file);
            file.Close();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_TRUE(readFile(target) == whole) << readFile(target).size() << " bytes";
    }
}

TEST_F(ServerClerkOutage, VeldaExportWhileTheServerIsAwayIsOneLineAndKeepsTheEarlierFile) {
    const std::string whole = FolderFile("standard");
    const fs::path target = dir_ / "leave.txt";
    writeFile(target.string(), "earlier\r\n");
    Server("halt");
    for (const std::string& folder : {path_, Program().string()}) {
        SCOPED_TRACE(folder);
        const auto started = Clock::now();
        const Result r = Export(folder, "standard", target);
        EXPECT_LT(Clock::now() - started, kPatience);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        ExpectNoServer(r);
        EXPECT_EQ(readFile(target.string()), "earlier\r\n");
    }
    Server("start");
    const Result r = Export(path_, "standard", target);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(readFile(target.string()) == whole);
}

// A server that takes the connection and answers nothing: velda-export and the company list
// give up at the connect timeout, with the engine's code and libpq's reason.
TEST_F(ServerClerkOutage, AServerThatAnswersNothingIsGivenUpAtTheConnectTimeout) {
    const fs::path target = dir_ / "leave.txt";
    writeFile(target.string(), "earlier\r\n");
    SignalServer(SIGSTOP);
    Thaw thaw([this] { SignalServer(SIGCONT); }, std::chrono::seconds(60));
    const std::string head =
        "Error 6040: Cannot connect to " + path_.substr(0, path_.size() - 1) + ": ";
    auto started = Clock::now();
    const Result r = Export(path_, "standard", target);
    EXPECT_LT(Clock::now() - started, kConnectPatience);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("velda-export: " + head, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("timeout expired"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(readFile(target.string()), "earlier\r\n");

    ui::Script().Message();
    started = Clock::now();
    app::TFormCompany& company = Start();
    EXPECT_LT(Clock::now() - started, kConnectPatience);
    ASSERT_EQ(MessageTexts().size(), 1u);
    EXPECT_EQ(MessageTexts()[0].rfind(head, 0), 0u) << MessageTexts()[0];
    EXPECT_NE(MessageTexts()[0].find("timeout expired"), std::string::npos) << MessageTexts()[0];
    EXPECT_TRUE(company.Visible());
    EXPECT_EQ(company.Panel1->Caption(), "");
}

// The server stops answering while a connected program waits for it (a server that hangs, or a
// network that drops packets): the download is given up with a message, not waited for.
TEST_F(ServerClerkOutage, AServerThatStopsAnsweringDuringADownloadIsGivenUp) {
    const std::string target = (dir_ / "leave.txt").string();
    writeFile(target, "earlier\r\n");
    apptest::CompanyStandIn company(path_ + "COMPANY/A01");
    ASSERT_NO_THROW(company.DatabaseMain->Connect());
    SignalServer(SIGSTOP);
    auto started = Clock::now();
    {
        Thaw thaw([this] { SignalServer(SIGCONT); }, std::chrono::seconds(40));
        try {
            download::TDownloadFile file(target);
            download::RunLeaveDownload(*company.DatabaseMain, MonthStart(), MonthEnd(),
                                       download::TOutputLayout::Standard, file);
            file.Close();
            ADD_FAILURE() << "written while the server answered nothing";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Error 6040"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("the server did not answer for 5 seconds"),
                      std::string::npos)
                << e.what();
        }
    }
    EXPECT_LT(Clock::now() - started, kConnectPatience);
    EXPECT_EQ(readFile(target), "earlier\r\n");
}

}  // namespace
