#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

/// What the scripted POP3 server does on one connection, step by step.
///
/// Every line the client sends is recorded in the server's transcript as soon as it arrives, whatever step is
/// running; `expect()` only waits for (and consumes) the next of those lines. When the steps run out, the server
/// keeps reading and recording until the client closes (or the server stops), then closes its side. A client that
/// closes early ends the script: the remaining steps are skipped.
///
/// A CAPA command is answered out of the script, whenever a step waits for a command and that step is no
/// answer("CAPA", ...): by default with "-ERR unknown command", as a server of RFC 1939 alone does, so the steps
/// describe the rest of the exchange; capabilities() gives a listing instead. The CAPA line stays in the transcript.
///
///     ServerScript s;
///     s.greet("+OK ready").expect().send("+OK").expect().send("-ERR Login failure");
///     auto normal = ServerScript::mailbox({.stat = "+OK 3 4520"});
///     auto badPass = ServerScript::mailbox({.pass = "-ERR Login failure"});
class ServerScript {
public:
    enum class Action { Send, Expect, Answer, Delay, Trickle, Stall, Close, Reset };

    struct Step {
        Action action;
        std::string bytes;                 // Send, Trickle: exactly what goes on the wire; Answer: the reply line
        std::chrono::milliseconds time{0}; // Delay: the pause; Trickle: the gap between two bytes
        std::string command{};             // Answer: the command word it answers
    };

    /// Replies of the normal mailbox exchange; each one is sent with CR LF appended.
    struct MailboxReplies {
        std::string greeting = "+OK POP3 server ready";
        std::string user = "+OK";
        std::string pass = "+OK";
        std::string stat = "+OK 3 4520";
        std::string uidl = "-ERR no UIDL here"; // answers a UIDL after STAT, when the client sends one
        std::string top = "-ERR no TOP here";   // answers one TOP after that, when the client sends one
        std::string quit = "+OK bye";
        std::vector<std::string> capabilities{}; // see capabilities(); none: CAPA is refused
    };

    /// Greeting, then one reply each to the four commands the client sends (USER, PASS, STAT, QUIT), whatever
    /// they are, and between STAT and QUIT the answers to a UIDL and a TOP that the client may send (see answer()).
    /// A negative reply does not end the script; assert on the transcript to see what the client did.
    static ServerScript mailbox(const MailboxReplies& replies);
    static ServerScript mailbox() { return mailbox(MailboxReplies{}); }

    /// Sends `line` followed by CR LF.
    ServerScript& send(const std::string& line);
    /// Same as send(); reads better as the first step.
    ServerScript& greet(const std::string& line) { return send(line); }
    /// Sends exactly `bytes` in one write (CR, bare LF, NUL, several lines at once...).
    ServerScript& sendRaw(const std::string& bytes);
    /// Waits for the next command line from the client.
    ServerScript& expect();
    /// expect(), then send(line).
    ServerScript& reply(const std::string& line) { return expect().send(line); }
    /// Waits for the next command line; when its first word is `command` (compared without case), takes it and
    /// sends `line` and CR LF, else leaves it for the next step and sends nothing.
    ServerScript& answer(const std::string& command, const std::string& line);
    /// Pauses; lines arriving meanwhile are still recorded.
    ServerScript& delay(std::chrono::milliseconds time);
    /// Sends `line` and CR LF one byte at a time, `gap` between two bytes.
    ServerScript& trickle(const std::string& line, std::chrono::milliseconds gap);
    /// Sends exactly `bytes` one byte at a time, `gap` between two bytes.
    ServerScript& trickleRaw(const std::string& bytes, std::chrono::milliseconds gap);
    /// Never answers again: records what arrives until the client closes or the server stops.
    ServerScript& stall();
    /// Closes cleanly: FIN at once, then records what still arrives until the client closes or the server stops.
    ServerScript& close();
    /// Aborts the connection with a TCP reset (SO_LINGER 0, then close).
    ServerScript& reset();

    /// CAPA is answered with "+OK", these lines (dot-stuffed) and the terminating ".".
    ServerScript& capabilities(const std::vector<std::string>& lines);
    /// CAPA is answered with exactly these bytes; empty: CAPA is left to the steps like any other command.
    ServerScript& capaReply(std::string bytes);

    const std::vector<Step>& steps() const { return steps_; }
    /// What a CAPA that no step takes is answered with (raw bytes); empty when the steps take it.
    const std::string& capaBytes() const { return capa_; }

private:
    ServerScript& add(Step step);

    std::vector<Step> steps_;
    std::string capa_ = "-ERR unknown command\r\n";
};

} // namespace testsupport
