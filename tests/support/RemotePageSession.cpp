/*
 * Drives WebKit's remote inspector over loopback: exposePagesOfNewBrowsers picks a port and sets
 * the environment variable that browsers started later read. connect fetches the server's HTTP
 * target list and picks the socket path of a matching page. openSession then upgrades to a
 * WebSocket and waits until a page target is announced. evaluate wraps Runtime.evaluate inside
 * Target.sendMessageToTarget and reads frames until the matching reply, letting followTargets keep
 * pageTarget current all the while. sendText, receiveMessage and readExactly do the minimal
 * WebSocket framing, sharing one deadline per call; evaluate only works after connect succeeded.
 */
#include "RemotePageSession.h"

#include <cstdlib>

namespace
{
juce::uint32 now()  { return juce::Time::getMillisecondCounter(); }

// The unsigned difference wraps once the deadline has passed, e.g. deadline 1000 at now 1005
// becomes -5 as int, so the clamp keeps every wait at zero or more.
int remaining (juce::uint32 deadline)  { return juce::jmax (0, (int) (deadline - now())); }

// The server's page of inspectable targets, as plain HTTP.
juce::String fetchTargetList (int port)
{
    juce::StreamingSocket http;

    // An empty list on failure makes socketPathOfPage find nothing and connect fail.
    if (! http.connect ("127.0.0.1", port, 1000))
        return {};

    // HTTP/1.0 with Connection: close has the server end the stream, which the read loop below
    // takes as the end of the page.
    const juce::String request ("GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    http.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

    juce::MemoryOutputStream page;
    char buffer[4096];

    // Stops after two seconds without data or when the server closes.
    while (http.waitUntilReady (true, 2000) == 1)
    {
        const auto read = http.read (buffer, sizeof (buffer), false);

        if (read <= 0)
            break;

        page.write (buffer, (size_t) read);
    }

    return page.toUTF8();
}

// The socket path of the first listed page whose address starts with the prefix.
juce::String socketPathOfPage (const juce::String& list, const juce::String& urlPrefix)
{
    // Splitting at each <tr> gives one row per target: the address comes from the targeturl cell,
    // the socket path from the script that builds the WebSocket address. The first matching row
    // wins.
    for (const auto& row : juce::StringArray::fromTokens (list.replace ("<tr>", "\n"), "\n", ""))
    {
        const auto url = row.fromFirstOccurrenceOf ("class=\"targeturl\">", false, false).upToFirstOccurrenceOf ("<", false, false);
        const auto path = row.fromFirstOccurrenceOf ("window.location.host + '", false, false).upToFirstOccurrenceOf ("'", false, false);

        if (url.startsWith (urlPrefix) && path.startsWith ("/socket/"))
            return path;
    }

    return {};
}
} // namespace

int RemotePageSession::exposePagesOfNewBrowsers()
{
    juce::StreamingSocket probe;
    // Port 0 lets the system choose a free port; the listener is closed at once so the inspector
    // server can bind it.
    probe.createListener (0, "127.0.0.1");
    const auto port = probe.getBoundPort();
    probe.close();

    // Overwrites any earlier value; only processes started after this see it.
    setenv ("WEBKIT_INSPECTOR_HTTP_SERVER", ("127.0.0.1:" + juce::String (port)).toRawUTF8(), 1);
    return port;
}

RemotePageSession::RemotePageSession (int p) : port (p) {}

RemotePageSession::~RemotePageSession() = default;

bool RemotePageSession::connect (const juce::String& urlPrefix)
{
    const auto path = socketPathOfPage (fetchTargetList (port), urlPrefix);

    if (path.isNotEmpty() && openSession (path))
        return true;

    // Clearing both makes evaluate answer "error: not connected" until a later connect succeeds.
    socket = nullptr;
    pageTarget.clear();
    return false;
}

bool RemotePageSession::openSession (const juce::String& path)
{
    // One ten-second budget covers the connect, the handshake and the wait for the page target.
    const auto deadline = now() + 10000;
    socket = std::make_unique<juce::StreamingSocket>();

    if (! socket->connect ("127.0.0.1", port, remaining (deadline)))
        return false;

    juce::MemoryBlock key (16);
    // The WebSocket handshake needs 16 random bytes, sent in base64 as the key.
    juce::Random().fillBitsRandomly (key.getData(), key.getSize());

    const auto request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port)
                         + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + juce::Base64::toBase64 (key.getData(), key.getSize())
                         + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    socket->write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

    juce::String response;

    // Reads a byte at a time so that no byte of the first frame after the headers ends up in the
    // response text.
    while (! response.contains ("\r\n\r\n"))
    {
        char c = 0;

        if (! readExactly (&c, 1, deadline))
            return false;

        response += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
    }

    // Anything but 101 Switching Protocols means the upgrade was refused.
    if (! response.startsWith ("HTTP/1.1 101"))
        return false;

    // The server announces the page's target first.
    while (pageTarget.isEmpty())
    {
        juce::String message;

        // Messages are read and discarded until followTargets has set pageTarget.
        if (! receiveMessage (message, deadline))
            return false;

        followTargets (juce::JSON::parse (message));
    }

    return true;
}

juce::String RemotePageSession::evaluate (const juce::String& script, int timeoutMs)
{
    if (socket == nullptr)
        return "error: not connected";

    const auto deadline = now() + (juce::uint32) timeoutMs;
    // The inner command takes this id and the outer one the next, so each call uses two, e.g. 1
    // and 2 on the first call; only the inner id is matched below.
    const auto id = nextId++;

    auto* params = new juce::DynamicObject();
    // The script becomes a function body whose return value is stringified in the page, so the
    // value that comes back is already JSON text.
    params->setProperty ("expression", "JSON.stringify((function(){" + script + "})())");
    params->setProperty ("returnByValue", true);
    auto* inner = new juce::DynamicObject();
    inner->setProperty ("id", id);
    inner->setProperty ("method", "Runtime.evaluate");
    inner->setProperty ("params", juce::var (params));

    auto* outerParams = new juce::DynamicObject();
    outerParams->setProperty ("targetId", pageTarget);
    outerParams->setProperty ("message", juce::JSON::toString (juce::var (inner), true));
    auto* outer = new juce::DynamicObject();
    outer->setProperty ("id", nextId++);
    outer->setProperty ("method", "Target.sendMessageToTarget");
    outer->setProperty ("params", juce::var (outerParams));

    if (! sendText (juce::JSON::toString (juce::var (outer), true)))
        return "error: not sent";

    for (;;)
    {
        juce::String text;

        if (! receiveMessage (text, deadline))
            return "timeout";

        const auto message = juce::JSON::parse (text);
        followTargets (message);

        // Replies to the outer command and other events are skipped, though target changes are
        // still followed.
        if (message["method"].toString() != "Target.dispatchMessageFromTarget")
            continue;

        const auto reply = juce::JSON::parse (message["params"]["message"].toString());

        if ((int) reply["id"] != id)
            continue;

        const auto result = reply["result"];

        // A thrown script or a protocol error gives the whole reply as text after "error: ".
        if ((bool) result["wasThrown"] || reply.hasProperty ("error"))
            return "error: " + juce::JSON::toString (reply, true);

        return result["result"]["value"].toString();
    }
}

bool RemotePageSession::waitForFrames (int timeoutMs)
{
    // Nested requestAnimationFrame: the inner callback runs only in the frame after the next, so
    // the flag turns true after two frames.
    evaluate (R"(window.framesDrawn = false;
                 requestAnimationFrame(() => requestAnimationFrame(() => { framesDrawn = true; }));
                 return true;)");
    const auto deadline = now() + (juce::uint32) timeoutMs;

    // Polls every 5 ms; each poll is an evaluate with its own timeout.
    while (evaluate ("return framesDrawn;") != "true")
    {
        if (now() > deadline)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

// A page that navigates gets a new target in place of its old one.
void RemotePageSession::followTargets (const juce::var& message)
{
    const auto method = message["method"].toString();
    const auto params = message["params"];

    // A new page target, or a provisional one committed by navigation, replaces the one evaluate
    // sends to.
    if (method == "Target.targetCreated" && params["targetInfo"]["type"].toString() == "page")
        pageTarget = params["targetInfo"]["targetId"].toString();
    else if (method == "Target.didCommitProvisionalTarget")
        pageTarget = params["newTargetId"].toString();
}

bool RemotePageSession::sendText (const juce::String& text)
{
    const auto length = (juce::uint64) text.getNumBytesAsUTF8();
    juce::MemoryOutputStream frame;
    // 0x81 sets FIN and the text opcode.
    frame.writeByte ((char) 0x81); // a whole text message

    // The top bit marks the payload as masked; e.g. 200 bytes is sent as 126 then 200 in two
    // bytes, 70000 bytes as 127 then eight bytes.
    if (length < 126)
    {
        frame.writeByte ((char) (0x80 | length));
    }
    else if (length < 65536)
    {
        frame.writeByte ((char) (0x80 | 126));
        frame.writeShortBigEndian ((short) length);
    }
    else
    {
        frame.writeByte ((char) (0x80 | 127));
        frame.writeInt64BigEndian ((juce::int64) length);
    }

    // A client masks what it sends.
    juce::Random random;
    const juce::uint8 mask[4] { (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256) };
    frame.write (mask, 4);
    const auto* bytes = text.toRawUTF8();

    // Each payload byte is XORed with mask[i % 4].
    for (juce::uint64 i = 0; i < length; ++i)
        frame.writeByte ((char) ((juce::uint8) bytes[i] ^ mask[i % 4]));

    // Succeeds only if the whole frame goes out in one write.
    return socket->write (frame.getData(), (int) frame.getDataSize()) == (int) frame.getDataSize();
}

bool RemotePageSession::receiveMessage (juce::String& message, juce::uint32 deadline)
{
    juce::MemoryBlock payload;

    for (;;)
    {
        juce::uint8 head[2];

        if (! readExactly (head, 2, deadline))
            return false;

        // No masking key is read, as frames from the server carry none.
        juce::uint64 length = head[1] & 0x7f;

        if (length == 126)
        {
            juce::uint8 extended[2];

            if (! readExactly (extended, 2, deadline))
                return false;

            // 126 means the real length follows as 16 bits, big-endian.
            length = (juce::uint64) ((extended[0] << 8) | extended[1]);
        }
        else if (length == 127)
        {
            juce::uint8 extended[8];

            if (! readExactly (extended, 8, deadline))
                return false;

            // 127 means 64 bits, big-endian.
            length = 0;

            for (auto b : extended)
                length = (length << 8) | b;
        }

        // Fragments are appended so that a message split over continuation frames arrives whole.
        const auto start = payload.getSize();
        payload.setSize (start + length);

        if (length > 0 && ! readExactly (static_cast<char*> (payload.getData()) + start, (int) length, deadline))
            return false;

        const auto opcode = head[0] & 0x0f;

        if (opcode == 0x8)
            return false; // closed by the server

        // Ping and pong payloads are dropped and their bytes removed from the message.
        if (opcode == 0x9 || opcode == 0xa)
        {
            payload.setSize (start); // pings carry nothing for us
            continue;
        }

        // FIN marks the last fragment of the message.
        if ((head[0] & 0x80) != 0)
        {
            message = juce::String::fromUTF8 (static_cast<const char*> (payload.getData()), (int) payload.getSize());
            return true;
        }
    }
}

bool RemotePageSession::readExactly (void* destination, int bytes, juce::uint32 deadline)
{
    auto* target = static_cast<char*> (destination);

    while (bytes > 0)
    {
        // Every wait takes only what is left of the shared deadline.
        if (socket->waitUntilReady (true, remaining (deadline)) != 1)
            return false;

        const auto read = socket->read (target, bytes, false);

        // Zero means the peer closed the connection.
        if (read <= 0)
            return false;

        target += read;
        bytes -= read;
    }

    return true;
}
