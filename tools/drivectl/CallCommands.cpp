// call, kinds and template: any kind of the catalogue, driven by its records as JSON.
#include "Commands.h"
#include "Events.h"
#include "Terminal.h"

namespace drivectl {
namespace {

// Looks a kind up by whatever findKind accepts; when nothing matches, it lists the accepted name
// forms on err, and callers turn the null into kExitUsage.
const drivenet::NetEventKindInfo* kindOrComplain(Context& context, const std::string& name) {
    const drivenet::NetEventKindInfo* kind = findKind(name);
    if (!kind) {
        context.err << "drivectl: unknown kind \"" << name
                    << "\" (an enumerator such as NET_EVENT_SYNC, its suffix SYNC or its number 201; "
                       "see drivectl kinds)\n";
    }
    return kind;
}

}  // namespace

// Runs one event of any kind: reads the request text, fits it to the kind's record, runs it with
// this command's options and prints its outcome as JSON, whether it succeeded or not.
int runCall(Context& context, const CallArgs& args) {
    const drivenet::NetEventKindInfo* kind = kindOrComplain(context, args.kind);
    if (!kind) return kExitUsage;
    std::string text, error;
    // With no request file, text stays empty and makeEvent is given that empty text.
    if (!args.requestFile.empty() && !readInput(args.requestFile, text, error)) {
        context.err << "drivectl: " << error << "\n";
        return kExitUsage;
    }
    std::unique_ptr<ST_NETWORK_EVENT> event;
    if (!makeEvent(*kind, text, event, error)) {
        context.err << "drivectl: the request for " << kind->name << " does not fit its record: " << error
                    << "\n";
        return kExitUsage;
    }
    // Only with --progress does the event carry a progress record.
    if (args.progress) event->pProgressInfo = new ST_NET_PROGRESS_INFO();
    RunOptions run = context.runOptions();
    run.async = args.async;
    run.cancelAfterMs = args.cancelAfterMs;
    // The bar is drawn only when standard error (descriptor 2) is a terminal, so redirected output
    // gets no bar.
    run.progressBar = args.progress && isTerminal(2);
    bool interrupted = EventRunner::run(*event, run);
    // The outcome is printed before success is judged, so a failed event still shows it. With
    // --json this object is the whole report, because the message below is skipped.
    context.printJson(outcomeJson(*event));
    bool ok = succeeded(*event);
    if (!ok && !context.options.json) {
        context.err << "drivectl: " << kind->name << " failed: "
                    << (interrupted ? std::string("cancelled by Ctrl-C") : printable(failureText(*event)))
                    << "\n";
    }
    return ok ? kExitOk : kExitFailed;
}

int runKinds(Context& context) {
    size_t count = 0;
    const drivenet::NetEventKindInfo* rows = drivenet::netEventKinds(&count);
    if (context.options.json) {
        Json::Value list(Json::arrayValue);
        for (size_t i = 0; i < count; ++i) {
            Json::Value row;
            row["number"] = rows[i].value;
            row["name"] = rows[i].name;
            row["method"] = rows[i].method;
            row["host"] = rows[i].host;
            row["endpoint"] = rows[i].endpoint;
            row["body"] = rows[i].body;
            // The JSON key "built" carries the served flag, the same value as the table's BUILT
            // column.
            row["built"] = rows[i].served;
            list.append(row);
        }
        context.printJson(list);
        return kExitOk;
    }
    std::vector<std::vector<std::string>> table = {
        {"NUMBER", "ENUMERATOR", "METHOD", "HOST", "ENDPOINT", "BUILT"}};
    for (size_t i = 0; i < count; ++i) {
        table.push_back({std::to_string(rows[i].value), rows[i].name, rows[i].method, rows[i].host,
                         *rows[i].endpoint ? rows[i].endpoint : "(built by the request)",
                         rows[i].served ? "yes" : "no"});
    }
    printTable(context.out, table);
    return kExitOk;
}

int runTemplate(Context& context, const std::string& name) {
    const drivenet::NetEventKindInfo* kind = kindOrComplain(context, name);
    if (!kind) return kExitUsage;
    context.printJson(requestTemplate(*kind));
    // The template is printed even for a kind without a request record. The note goes to err only
    // in human mode, and the exit status stays kExitOk.
    if (!kind->hasRequestRecord && !context.options.json) {
        context.err << "drivectl: " << kind->name << " takes no request record\n";
    }
    return kExitOk;
}

}  // namespace drivectl
