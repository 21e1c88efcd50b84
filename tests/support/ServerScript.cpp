/*
 * Builds the list of steps that a scripted server plays. The step methods append through add() and
 * return the script itself, so calls chain and the steps play in the order written. The CAPA reply
 * is stored beside the steps, so its place in the chain makes no difference.
 */
#include "ServerScript.h"

namespace testsupport {

ServerScript ServerScript::mailbox(const MailboxReplies& replies)
{
    ServerScript script;
    if (!replies.capabilities.empty())
        script.capabilities(replies.capabilities);
    script.greet(replies.greeting).reply(replies.user).reply(replies.pass).reply(replies.stat);
    // UIDL and TOP are answers rather than fixed replies, so a client that sends neither still
    // gets its QUIT answered.
    script.answer("UIDL", replies.uidl).answer("TOP", replies.top).reply(replies.quit);
    return script;
}

ServerScript& ServerScript::answer(const std::string& command, const std::string& line)
{
    return add({Action::Answer, line + "\r\n", {}, command});
}

ServerScript& ServerScript::send(const std::string& line)
{
    return sendRaw(line + "\r\n");
}

ServerScript& ServerScript::sendRaw(const std::string& bytes)
{
    // The bytes go out as given; send() is the variant that adds the line end.
    return add({Action::Send, bytes});
}

ServerScript& ServerScript::expect()
{
    return add({Action::Expect, {}});
}

ServerScript& ServerScript::delay(std::chrono::milliseconds time)
{
    return add({Action::Delay, {}, time});
}

ServerScript& ServerScript::trickle(const std::string& line, std::chrono::milliseconds gap)
{
    return trickleRaw(line + "\r\n", gap);
}

ServerScript& ServerScript::trickleRaw(const std::string& bytes, std::chrono::milliseconds gap)
{
    return add({Action::Trickle, bytes, gap});
}

ServerScript& ServerScript::stall()
{
    return add({Action::Stall, {}});
}

ServerScript& ServerScript::close()
{
    return add({Action::Close, {}});
}

ServerScript& ServerScript::reset()
{
    return add({Action::Reset, {}});
}

ServerScript& ServerScript::capabilities(const std::vector<std::string>& lines)
{
    std::string bytes = "+OK capability list follows\r\n";
    // A lone dot ends a multi-line POP3 reply, so a line starting with a dot gets another in
    // front: ".X" is sent as "..X".
    for (const std::string& line : lines)
        bytes += (!line.empty() && line[0] == '.' ? "." : "") + line + "\r\n";
    return capaReply(bytes + ".\r\n");
}

ServerScript& ServerScript::capaReply(std::string bytes)
{
    // Replaces any reply set before, and must include its own line ends.
    capa_ = std::move(bytes);
    return *this;
}

ServerScript& ServerScript::add(Step step)
{
    steps_.push_back(std::move(step));
    return *this;
}

} // namespace testsupport
