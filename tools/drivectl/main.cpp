// drivectl: the command-line host of drivenet. It runs any kind of the catalogue from JSON,
// offers the everyday account and drive commands, and runs the demo against the bundled
// reference service.
#include <CLI/CLI.hpp>

#include "Commands.h"
#include "Config.h"
#include "Hooks.h"
#include "HostSystem.h"

#ifndef DRIVECTL_VERSION
// Must stay a string literal: it is joined to neighbouring literals at compile time in the
// --user-agent help and the application title, so a number or an expression would not build.
#define DRIVECTL_VERSION "0"
#endif

namespace drivectl {
namespace {

// Holds the values of every subcommand at once; CLI11 writes into these fields during parse, so
// the struct has to outlive both parse and dispatch. Only the fields of the one subcommand that
// was given carry meaning, and the rest keep their defaults.
struct Arguments {
    CallArgs call;
    LoginArgs login;
    RegisterArgs registration;
    std::string listParent;
    std::string syncFile;
    UploadArgs upload;
    DownloadArgs download;
    std::string templateKind;
    std::string helpTopic;
};

// Binds the global options straight into the context's options; nothing here checks their values,
// which happens once parsing is over, in applyGlobalOptions. capture_default_str shows a field's
// current value as its default in the help, so those fields must already hold their defaults when
// this runs.
void addGlobalOptions(CLI::App& app, GlobalOptions& g) {
    app.add_option("--farm", g.farm, "Server farm: a number 0-11 or one of: " + farmNames())
        ->capture_default_str();
    // With extra arguments turned off, each --host takes exactly one KIND=URL, and more hosts need
    // the option repeated; a following word such as the command name is then not swallowed as
    // another value. --port below works the same way.
    app.add_option("--host", g.hosts,
                   "Override one host kind (repeatable). KIND is all or one of: " + hostKindNames())
        ->type_name("KIND=URL")
        ->allow_extra_args(false);
    app.add_option("--port", g.ports,
                   "Override one port (repeatable). KIND is all or one of: " + portKindNames())
        ->type_name("KIND=N")
        ->allow_extra_args(false);
    app.add_option("--sid", g.sid, "Session id sent to the service (default: from the session file)");
    app.add_option("--aid", g.aid, "Account id sent to the service (default: from the session file)");
    app.add_option("--bid", g.bid, "Client id sent to the service");
    app.add_option("--user-agent", g.userAgent, "User agent (default: drivectl/" DRIVECTL_VERSION ")");
    app.add_option("--session", g.sessionPath,
                   "Session file written by login (default: $XDG_CONFIG_HOME/drivectl/session.json)")
        ->type_name("FILE");
    app.add_option("--proxy", g.proxy, "Proxy as HOST:PORT (a scheme prefix is ignored)")->type_name("URL");
    app.add_option("--proxy-type", g.proxyType, "Proxy type: http, socks4 or socks5")->capture_default_str();
    app.add_option("--proxy-user", g.proxyUser, "Proxy user name");
    app.add_option("--proxy-password-file", g.proxyPasswordFile,
                   "File whose first line is the proxy password (never give it on the command line)")
        ->type_name("FILE");
    app.add_option("--ca-file", g.caFile, "Trust the certificate authorities in this PEM file")
        ->type_name("PATH");
    app.add_flag("--insecure", g.insecure, "Turn TLS verification off (development only; warns)");
    app.add_option("--retry", g.retry, "Attempts per event (0: the library's default of 3)");
    app.add_option("--log", g.log, "Write the library's log lines to FILE, or to standard error with -")
        ->type_name("FILE|-");
    app.add_flag("--json", g.json, "Machine-readable JSON output");
    // Each of up= and down= may be left out; a suffix multiplies the number, so down=2M limits
    // downloads to 2097152 bytes per second.
    app.add_option("--limit-rate", g.limitRate,
                   "Total bandwidth limits of every transfer in bytes per second, each part optional "
                   "(k: 1024, M: 1048576; 0: no limit)")
        ->type_name("up=RATE,down=RATE");
}

// Each subcommand writes into its own field of Arguments. The footers are shown by "drivectl help
// COMMAND" and by COMMAND --help, and they promise behaviour carried out by the run functions that
// dispatch calls.
void addCommands(CLI::App& app, Arguments& a) {
    CLI::App* call = app.add_subcommand("call", "Run one event of any kind and print its records as JSON");
    call->add_option("KIND", a.call.kind, "Enumerator (NET_EVENT_SYNC), suffix (SYNC) or number (201)")
        ->required();
    call->add_option("--request", a.call.requestFile,
                     "JSON file with the request record (- for standard input; absent: defaults)")
        ->type_name("FILE|-");
    call->add_flag("--async", a.call.async, "Run the event on the library's own thread (requestAsync)");
    // The check rejects a negative value while parsing, so it ends in the ParseError branch of
    // main and exits with the usage status.
    call->add_option("--cancel-after", a.call.cancelAfterMs, "Cancel the event after MS milliseconds")
        ->type_name("MS")
        ->check(CLI::NonNegativeNumber);
    call->add_flag("--progress", a.call.progress, "Attach a progress record (and draw it on a terminal)");
    call->footer(
        "Prints one JSON object: kind, retryCount, response, serverResult, sessionError, sessionId, "
        "progress.\n"
        "Exit status: 0 when the event succeeded, 1 when it failed, 2 for bad usage, an unknown kind or a\n"
        "request file that does not fit the record. Success is the event's outcome, the same for every kind\n"
        "and for the transfer commands: result code 0 in serverResult (200 for the partner's sign-in page),\n"
        "whether the service or the library wrote it, and neither cancelled nor stopped by a missing local\n"
        "file. The last attempt's HTTP status is not the outcome: an upload whose last attempt failed but\n"
        "whose file the file-information check found on the drive succeeded.\n"
        "Ctrl-C cancels the running event.");

    CLI::App* login = app.add_subcommand("login", "Sign in and store the session in the session file");
    login->add_option("EMAIL", a.login.email, "Account e-mail address")->required();
    login->add_flag("--password-stdin", a.login.passwordStdin,
                    "Read the password from standard input (default: prompt without echo)");
    login->add_option("--device-id", a.login.deviceId,
                      "This device's id (default: kept in the session file)");
    login->add_option("--device-name", a.login.deviceName, "This device's name (default: the host name)");
    login->add_flag("--auto-login", a.login.autoLogin, "Ask the service for automatic sign-in");

    CLI::App* regist = app.add_subcommand(
        "register", "Create an account with an e-mail address and a password, and sign in on this device");
    regist->add_option("EMAIL", a.registration.email, "The new account's e-mail address")->required();
    regist->add_flag("--password-stdin", a.registration.passwordStdin,
                     "Read the password from standard input (default: prompt twice without echo)");
    regist->add_option("--first-name", a.registration.firstName, "First name");
    regist->add_option("--last-name", a.registration.lastName, "Last name");
    regist->add_option("--device-id", a.registration.deviceId,
                       "This device's id (default: kept in the session file)");
    regist->footer(
        "The account starts as a guest registration that is then given the address and the password\n"
        "(the service's way of turning a guest account into a full one); the names follow when given.\n"
        "The session is stored like login's.");

    app.add_subcommand("logout", "Sign out and remove the session file");
    app.add_subcommand("whoami", "Show the signed-in account");
    app.add_subcommand("ls", "List a folder of the drive (name, type, size, modified)")
        ->add_option("PARENT_ID", a.listParent, "Folder id (default: the top folder)");
    app.add_subcommand("sync", "Send local changes and show the changes made elsewhere")
        ->add_option("CHANGES", a.syncFile,
                     "JSON file (- for standard input): an array of changes, or a whole sync request "
                     "(see drivectl template SYNC)")
        ->required();
    CLI::App* upload = app.add_subcommand(
        "upload", "Upload a file: add it to a folder of the drive, or update the file of that name");
    upload->add_option("FILE", a.upload.file, "The local file")->required();
    upload->add_option("--parent", a.upload.parentId, "Folder id (default: the top folder)")->type_name("ID");
    upload->add_option("--name", a.upload.name, "Name on the drive (default: the local file's name)");
    upload->add_flag(
        "--sync", a.upload.sync,
        "Take the sync engine's path: a sync change creates the entry, the upload kind sends the bytes");
    upload
        ->add_option("--upload-id", a.upload.uploadId,
                     "Send a file larger than 5 MiB in chunks under this upload identifier from the service "
                     "(takes the sync engine's path)")
        ->type_name("ID");
    // The range is enforced by CLI11 before anything runs: --parallel 9 is a parse error, and when
    // the option is left out the value comes from UploadArgs.
    upload
        ->add_option("--parallel", a.upload.parallel,
                     "Keep up to N chunks of a divided upload on their way at once (1 to 8; default 1)")
        ->type_name("N")
        ->check(CLI::Range(1, 8));
    upload->add_flag("--no-resume", a.upload.noResume,
                     "Start a divided upload over instead of continuing what an earlier run sent");
    upload->footer(
        "A file larger than 5 MiB takes the sync engine's path: the sync change gets an upload identifier\n"
        "from the service, and the file goes in chunks of 5 MiB followed by a finalize. A journal of the\n"
        "confirmed chunks ($XDG_STATE_HOME/drivectl/uploads/) lets the next upload of the same unchanged\n"
        "file to the same place, after Ctrl-C or a killed run, send only the rest (--no-resume: all).\n"
        "Shows a progress bar on a terminal (plain progress lines otherwise; a divided upload advances by\n"
        "whole chunks); Ctrl-C cancels the upload.");
    CLI::App* download = app.add_subcommand("download", "Download a file of the drive");
    download->add_option("FILE_ID|PATH", a.download.target, "The file's id, or its path such as /Docs/a.txt")
        ->required();
    download->add_option("OUT", a.download.out,
                         "Where to write it: a file or a folder (default: its name in the current folder)");
    download->add_flag("--no-resume", a.download.noResume,
                       "Start over instead of continuing the OUT.part an earlier run left");
    download->footer(
        "The file arrives as OUT.part and is renamed to OUT once it is complete and its MD5 matches;\n"
        "a failed or cancelled download leaves OUT.part and says so, and the next download of the same\n"
        "file continues it (only the rest is fetched; a file that changed on the drive since arrives whole;\n"
        "--no-resume starts over). Without OUT, or with OUT a folder, the\n"
        "file takes the last component of its name on the drive; a name that cannot name a local file\n"
        "(empty, . or .., a control character) is refused: give OUT then. A link or anything but a regular\n"
        "file at OUT or OUT.part is never written through or replaced; OUT keeps its mode (a new one: 0600). "
        "Shows a progress bar on a terminal\n"
        "(plain progress lines otherwise); Ctrl-C cancels the download.");
    app.add_subcommand("kinds", "List the catalogue of kinds (number, enumerator, method, host, endpoint)");
    app.add_subcommand("template", "Print a kind's request record with every field at its default")
        ->add_option("KIND", a.templateKind, "Enumerator, suffix or number")
        ->required();
    app.add_subcommand("demo",
                       "Run a narrated session against the bundled reference service (HTTPS on loopback)");
    app.add_subcommand("help", "Describe drivectl or one of its commands")
        ->add_option("COMMAND", a.helpTopic, "Command to describe");
}

// An empty topic prints the whole application's help. Otherwise the exact name is looked up among
// the direct subcommands, so "drivectl help upload" prints upload's options and footer, while an
// unknown name gives the usage status.
int printHelp(CLI::App& app, Context& context, const std::string& topic) {
    if (topic.empty()) {
        context.out << app.help();
        return kExitOk;
    }
    // A filter that accepts everything makes CLI11 return every registered subcommand, not only
    // the one given on this command line, which here is help itself.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        if (sub->get_name() == topic) {
            context.out << sub->help();
            return kExitOk;
        }
    }
    context.err << "drivectl: no command \"" << topic << "\"\n";
    return kExitUsage;
}

// Exactly one subcommand reaches this point, because main requires exactly one, so the first match
// is the only match. The final usage return is reached only if a subcommand was registered without
// a branch here.
int dispatch(CLI::App& app, Context& context, Arguments& a) {
    auto got = [&](const char* name) { return app.got_subcommand(name); };
    if (got("help")) return printHelp(app, context, a.helpTopic);
    if (got("kinds")) return runKinds(context);
    if (got("template")) return runTemplate(context, a.templateKind);
    if (got("call")) return runCall(context, a.call);
    if (got("login")) return runLogin(context, a.login);
    if (got("register")) return runRegister(context, a.registration);
    if (got("logout")) return runLogout(context);
    if (got("whoami")) return runWhoami(context);
    if (got("ls")) return runList(context, a.listParent);
    if (got("sync")) return runSync(context, a.syncFile);
    if (got("upload")) return runUpload(context, a.upload);
    if (got("download")) return runDownload(context, a.download);
    if (got("demo")) return runDemo(context);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"drivectl " DRIVECTL_VERSION ": runs the drive service's operations through drivenet.",
                 "drivectl"};
    // Requires exactly one subcommand: none, or two, such as "drivectl ls whoami", is a parse
    // error.
    app.require_subcommand(1);
    // Fallthrough lets global options given after the command name, as in "drivectl download
    // /a.txt --json", still be matched by the top-level app.
    app.fallthrough();
    // Drive paths start with "/": never read as Windows-style options ("/x"), on any system.
    app.allow_windows_style_options(false);
    Context context;
    Arguments arguments;
    addGlobalOptions(app, context.options);
    addCommands(app, arguments);
    std::string unknownCommand;
    // When no command name matches, parsing fails and the stray word lands here, so the error
    // branch can name it: "drivectl lss" reports unknown command "lss". An empty group keeps the
    // option out of the help.
    app.add_option("unknown-command", unknownCommand)->group("");  // hidden: names a mistyped command
    // CLI11 reports help requests as exceptions too, so each one has to be caught ahead of the
    // general ParseError.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // app.exit prints the help and returns CLI11's success code for it, so --help exits with
        // status 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Both branches return the usage status rather than the code app.exit computes; the
        // message about an unknown command takes the place of CLI11's own error text.
        if (!unknownCommand.empty()) {
            context.err << "drivectl: unknown command \"" << unknownCommand << "\" (see drivectl --help)\n";
        } else {
            app.exit(e);
        }
        return kExitUsage;
    }
    // Starts as the usage status, so invalid global options exit with it without running any
    // command.
    int status = kExitUsage;
    std::string error;
    // Checks the global option values and fills context.session from them. This has to come before
    // dispatch, since commands such as upload read the session through requireSession.
    if (!applyGlobalOptions(context.options, context.session, error)) {
        context.err << "drivectl: " << error << "\n";
    } else {
        status = dispatch(app, context, arguments);
    }
    // Runs after every dispatched command and after a global-options error alone; the parse-error
    // and help returns above leave before any of this.
    context.out.flush();
    CNetworkInterface::finishNetwork();
    HostHooks::closeLog();
    return status;
}

}  // namespace drivectl

// Prepares the console and takes the arguments through host::Arguments before the real main sees
// them. Any std::exception that escapes, whether from parsing, a command or the cleanup, becomes a
// one-line message on standard error and the failed status instead of ending the program uncaught.
int main(int argc, char** argv) {
    try {
        host::prepareConsole();
        host::Arguments arguments(argc, argv);
        return drivectl::main(arguments.count(), arguments.values());
    } catch (const std::exception& e) {
        std::cerr << "drivectl: " << e.what() << "\n";
        return drivectl::kExitFailed;
    }
}
