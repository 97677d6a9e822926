/*
 * Checks how HLS playlist text becomes segments, variants, variables or a refusal, first by
 * handing bytes and an address straight to parseHlsPlaylist, then by letting PlaylistLoader fetch
 * playlists from a local TestPortal. Qt Test drives it by tables: a slot ending in _data adds
 * named rows, and the slot of the same name runs once per row, fetching its columns by name.
 * Parser cases need no network or event loop. Loader cases set the portal's answers first, then
 * start the load and wait for the finished signal, so a redirect, a second reading or a cancel
 * takes its real path.
 */
#include "hls/hlsplaylist.h"
#include "hls/playlistload.h"
#include "net/network.h"
#include "support/settings.h"
#include "testportal/testportal.h"
#include "tests/support/awaited.h"
#include "tests/support/scripted.h"
#include "tests/support/testfiles.h"

#include <QtTest>

// Reading playlists, and loading them over HTTP on 127.0.0.1.
class TestHlsPlaylist : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data slot purely by name, and runs the slots in the order
    // declared here. A slot renamed without its partner loses its rows, and its QFETCH calls then
    // find no data.
    void parse_data();
    void parse();
    void discontinuities_data();
    void discontinuities();
    void durations_data();
    void durations();
    void media_data();
    void media();
    void master_data();
    void master();
    void controlNamed_data();
    void controlNamed();
    void variables_data();
    void variables();
    void variablesInAttributes();
    void load_data();
    void load();
    void live_data();
    void live();
    void unreadBandwidthSaid();
    void cancelReportedOnce_data();
    void cancelReportedOnce();
};

// Each row gives a whole playlist, whether it is accepted, the URIs as written and the addresses
// they resolve to. Refused rows expect two empty lists, and parse() compares those as well.
void TestHlsPlaylist::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("uris");
    QTest::addColumn<QStringList>("urls");
    const QByteArray head = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n";
    // Relative names replace the last part of the playlist's address, and the playlist's own query
    // goes with it: /live/index.mp4.m3u8?k=1 and s000.ts give /live/s000.ts, with no k=1.
    QTest::newRow("bare names")
        << head + "#EXTINF:1.0,\ns000.ts\n#EXTINF:1.0,\ns001.ts\n#EXT-X-ENDLIST\n"
        << true << strings({"s000.ts", "s001.ts"})
        << strings({"http://h/live/s000.ts", "http://h/live/s001.ts"});
    // One row for each way a URI can relate to the base: below it, on another host, from the root,
    // and up a folder, where /live/ with ../up/d.ts gives /up/d.ts. A segment's own query stays on
    // its address.
    QTest::newRow("folders, queries, absolute, rooted, parent")
        << head + "#EXTINF:1,\nseg/a.ts?t=5&x=1\n#EXTINF:1,\nhttps://cdn.example/v/b.ts\n"
                  "#EXTINF:1,\n/abs/c.ts\n#EXTINF:1,\n../up/d.ts\n"
        << true
        << strings({"seg/a.ts?t=5&x=1", "https://cdn.example/v/b.ts", "/abs/c.ts", "../up/d.ts"})
        << strings({"http://h/live/seg/a.ts?t=5&x=1", "https://cdn.example/v/b.ts",
                    "http://h/abs/c.ts", "http://h/up/d.ts"});
    // Line ends of CRLF must not leave a carriage return on a URI. Blank lines, plain comments and
    // tags without effect here are passed over, and METHOD=NONE counts as no encryption.
    QTest::newRow("crlf, blanks, comments and unused tags")
        << QByteArray("#EXTM3U\r\n\r\n# a comment\r\n#EXT-X-KEY:METHOD=NONE\r\n"
                      "#EXT-X-PROGRAM-DATE-TIME:2020-03-02T08:00:00Z\r\n#EXTINF:1,\r\n"
                      "a.ts\r\n#EXT-X-DISCONTINUITY\r\n#EXTINF:1,\r\nb.ts\r\n#EXT-X-ENDLIST\r\n")
        << true << strings({"a.ts", "b.ts"})
        << strings({"http://h/live/a.ts", "http://h/live/b.ts"});
    // A playlist with no segments is still a valid one: the parser reports success with an empty
    // list, so a caller has to look at the list as well as the outcome.
    QTest::newRow("no segments") << head + "#EXT-X-ENDLIST\n"
                                 << true << QStringList() << QStringList();
    // Without #EXTM3U the text is refused, even where it holds something that looks like a segment
    // name.
    QTest::newRow("not a playlist")
        << QByteArray("<html>s000.ts</html>\n") << false << QStringList() << QStringList();
    // Even one blank line ahead of #EXTM3U refuses the playlist: the tag has to be the very first
    // line.
    QTest::newRow("tag not on the first line")
        << QByteArray("\n#EXTM3U\n#EXTINF:1,\na.ts\n") << false << QStringList() << QStringList();
    QTest::newRow("empty") << QByteArray() << false << QStringList() << QStringList();
    // A URI cut at a control character would name another resource.
    const QList<QPair<const char *, QByteArray>> controls = {
        {"NUL in a URI", QByteArray("a.ts\0.evil", 10)},
        {"escape in a URI", "a\x1b[2J.ts"},
        {"DEL in a URI", "a\x7f.ts"},
        {"C1 in a URI", "a\xc2\x85.ts"},
        {"carriage return inside a URI", "a\r.ts"},
        {"tab in a URI", "a\t.ts"},
        {"tab in a quoted URI", "#EXT-X-KEY:METHOD=AES-128,URI=\"k\t.key\""},
    };
    // The bad text stands where a segment's URI is due, below an ordinary #EXTINF, so the
    // character is what refuses it. The NUL row gives its length, 10, because a QByteArray made
    // from a bare C string would end at the NUL and test plain a.ts instead.
    for (const auto &control : controls)
        QTest::newRow(control.first) << head + "#EXTINF:1,\n" + control.second + "\n"
                                     << false << QStringList() << QStringList();
    // Control characters refuse a tag line as they do a URI line. The explicit length again
    // carries the text past the NUL.
    QTest::newRow("NUL in a tag") << head + QByteArray("#EXTINF:1,\0\na.ts\n", 15) << false
                                  << QStringList() << QStringList();
    // Tabs are tolerated where they merely surround something: at either end of a line, around a
    // tag's name and value, and between attributes. The tab rows above show the other side, a tab
    // within a URI, which is refused.
    QTest::newRow("tabs around tags and URIs")
        << head + "#EXTINF:6.006,\t\n\t#EXT-X-KEY:METHOD=NONE,\tKEYFORMAT=\"identity\"\n"
                  "#EXTINF\t:\t1,\n\ta.ts\t\n#EXT-X-ENDLIST\t\n"
        << true << strings({"a.ts"}) << strings({"http://h/live/a.ts"});
    // The three escaped bytes are the UTF-8 form of 中, so the row shows that text is decoded as
    // UTF-8 and that a space inside a URI is no reason to cut or refuse it.
    QTest::newRow("other characters kept")
        << head + "#EXTINF:1,\n\xe4\xb8\xad a.ts\n"
        << true << strings({"中 a.ts"}) << strings({"http://h/live/中 a.ts"});
}

// Parses one row and compares everything, for refused rows too. A refusal must therefore leave no
// segments behind, and must not make the playlist pass for a master one.
void TestHlsPlaylist::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QStringList, uris);
    QFETCH(QStringList, urls);
    // The base address carries a query and a double extension on purpose: neither may show up in a
    // resolved segment address.
    const HlsPlaylist playlist =
        parseHlsPlaylist(text, QUrl(QStringLiteral("http://h/live/index.mp4.m3u8?k=1")));
    QCOMPARE(playlist.outcome.ok(), valid);
    QVERIFY(!playlist.isMaster());
    QStringList gotUris;
    QStringList gotUrls;
    // Both forms are gathered, since uri has to stay as the playlist wrote it while url is the
    // resolved address.
    for (const HlsPlaylist::Segment &segment : playlist.segments) {
        gotUris << segment.uri;
        gotUrls << segment.url.toString();
    }
    QCOMPARE(gotUris, uris);
    QCOMPARE(gotUrls, urls);
}

// Rows for the mark that says a new encode starts at a segment. The expected string has one digit
// per segment, so it checks the number of segments too.
void TestHlsPlaylist::discontinuities_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("marks"); // one per segment: 1 where a new encode starts
    const QByteArray head = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    QTest::newRow("none") << head + "#EXTINF:2,\na.ts\n#EXTINF:2,\nb.ts\n"
                          << "00";
    // The mark belongs to the next segment alone: b.ts gets it and c.ts, which follows with no tag
    // of its own, does not, hence 010.
    QTest::newRow("between two encodes")
        << head + "#EXTINF:2,\na.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:2,\nb.ts\n#EXTINF:2,\nc.ts\n"
        << "010";
    // The tag counts wherever it stands before the segment's URI line. Ahead of the first #EXTINF
    // it marks a.ts, and between an #EXTINF and its URI it marks c.ts, giving 101.
    QTest::newRow("before the first, after the tag line, crlf")
        << QByteArray("#EXTM3U\r\n#EXT-X-DISCONTINUITY\r\n#EXTINF:2,\r\na.ts\r\n#EXTINF:2,"
                      "\r\nb.ts\r\n#EXTINF:2,\r\n#EXT-X-DISCONTINUITY\r\nc.ts\r\n")
        << "101";
    // #EXT-X-DISCONTINUITY-SEQUENCE begins with the same letters, so a match by prefix would mark
    // a.ts and give 1.
    QTest::newRow("a look-alike tag is not one")
        << head + "#EXT-X-DISCONTINUITY-SEQUENCE:4\n#EXTINF:2,\na.ts\n"
        << "0";
}

// Turns the segments' marks into a string of digits. The outcome is not compared by itself: a
// refusal that left no segments would give an empty string, which matches no row.
void TestHlsPlaylist::discontinuities()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, marks);
    QString got;
    // The loop may run over a member of the returned temporary, because binding to that member
    // keeps the whole playlist alive until the loop ends.
    for (const HlsPlaylist::Segment &segment :
         parseHlsPlaylist(text, QUrl(QStringLiteral("http://h/index.m3u8"))).segments)
        got += segment.discontinuity ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(got, marks);
}

// Each segment's #EXTINF time, which sizes the room for a video's index:
// one that cannot be a playing time counts as unknown (0).
void TestHlsPlaylist::durations_data()
{
    QTest::addColumn<QByteArray>("extinf"); // the value after "#EXTINF:" of the first segment
    QTest::addColumn<double>("seconds");
    // The number stops at the first comma. What follows is a title, which may hold any text, here
    // not even ASCII.
    QTest::newRow("decimal, with a title") << QByteArray("9.97667,第1节") << 9.97667;
    QTest::newRow("integer, no comma") << QByteArray("10") << 10.0;
    QTest::newRow("spaces") << QByteArray(" 4.5 ,") << 4.5;
    QTest::newRow("negative") << QByteArray("-3,") << 0.0;
    QTest::newRow("not a number") << QByteArray("abc,") << 0.0;
    // The words nan and inf are accepted by common number conversions, so a check that the
    // conversion succeeded would let them through. Both have to end as 0, since any sum with them
    // would be useless.
    QTest::newRow("NaN") << QByteArray("nan,") << 0.0;
    QTest::newRow("infinite") << QByteArray("inf,") << 0.0;
    // A finite number can be out of reason too: a day has 86400 seconds, and 1e12 is far beyond
    // that, so it counts as unknown.
    QTest::newRow("longer than a day") << QByteArray("1e12,") << 0.0;
}

// Puts the row's value on the first of three segments and checks that it neither spreads to the
// next one nor disturbs the reading of the last.
void TestHlsPlaylist::durations()
{
    QFETCH(QByteArray, extinf);
    QFETCH(double, seconds);
    // b.ts has no #EXTINF on purpose. If the parser failed to clear the time after a.ts, b.ts
    // would show the row's value instead of 0.
    const QByteArray text = "#EXTM3U\n#EXTINF:" + extinf + "\na.ts\nb.ts\n#EXTINF:2,\nc.ts\n";
    const QList<HlsPlaylist::Segment> segments =
        parseHlsPlaylist(text, QUrl(QStringLiteral("http://h/index.m3u8"))).segments;
    // A failed QCOMPARE returns from the test function, so this check of the size also guards the
    // at() calls below.
    QCOMPARE(segments.size(), 3);
    QCOMPARE(segments.at(0).seconds, seconds);
    QCOMPARE(segments.at(1).seconds, 0.0); // a time belongs to the one segment after it
    QCOMPARE(segments.at(2).seconds, 2.0);
}

// One segment as a line: its path, then what applies to it beside the bytes
// of its own URI (range, key and IV, initialization section, sequence number).
static QString describe(const HlsPlaylist::Segment &segment)
{
    // Written as offset+length, the reverse of the playlist's length@offset: 7@3 in the text
    // becomes 3+7 here. A segment that takes its whole resource adds nothing to the line.
    const auto range = [](const HlsPlaylist::ByteRange &range) {
        return range.whole() ? QString()
                             : QStringLiteral(" %1+%2").arg(range.offset).arg(range.length);
    };
    // Takes just the path of the key's address, so /abs.key?t=1 is shown as /abs.key. The IV is in
    // lower-case hexadecimal, whatever case the playlist used.
    const auto key = [](const HlsPlaylist::Key &key) {
        return key.aes128 ? QStringLiteral(" key %1 iv %2")
                                .arg(key.url.path(), QString::fromLatin1(key.iv.toHex()))
                          : QString();
    };
    QString line = segment.url.path() + range(segment.range) + key(segment.key);
    // The initialization section goes through the same two helpers, so a range or key of its own
    // shows after its path and can't be mistaken for the segment's.
    if (segment.init.present())
        line += QStringLiteral(" init %1%2%3")
                    .arg(segment.init.url.path(), range(segment.init.range), key(segment.init.key));
    return line + QStringLiteral(" #%1").arg(segment.sequence);
}

// Rows for what decides which bytes a segment stands for and how they are decrypted. Accepted rows
// list one describe() line per segment; refused rows give a piece of the reason, and their empty
// segment list is not compared.
void TestHlsPlaylist::media_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("refusal"); // a part of the reason, empty when none
    QTest::addColumn<QStringList>("segments");
    const QByteArray head = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:1\n";
    const QString zero = QStringLiteral("00000000000000000000000000000000");
    const QString iv = QStringLiteral("000102030405060708090a0b0c0d0e0f");

    // A key stays in force until the next #EXT-X-KEY, so b.ts shares that of a.ts. c.ts has a key
    // without an IV and takes its sequence number instead, 2, padded to 16 bytes. METHOD=NONE then
    // ends encryption for d.ts.
    QTest::newRow("AES-128 with an IV, then none, then in clear")
        << head +
               "#EXT-X-KEY:METHOD=AES-128,URI=\"k/1.key\",IV=0x000102030405060708090A0B0C0D0E0F\n"
               "#EXTINF:1,\na.ts\n#EXTINF:1,\nb.ts\n"
               "#EXT-X-KEY:METHOD=AES-128,URI=\"/abs.key?t=1\"\n#EXTINF:1,\nc.ts\n"
               "#EXT-X-KEY:METHOD=NONE\n#EXTINF:1,\nd.ts\n"
        << QString()
        << QStringList{"/live/a.ts key /live/k/1.key iv " + iv + " #0",
                       "/live/b.ts key /live/k/1.key iv " + iv + " #1",
                       "/live/c.ts key /abs.key iv 00000000000000000000000000000002 #2",
                       "/live/d.ts #3"};
    // The start number is 2^32 + 2, or 0x100000002, so the IV ends in 100000002. A number cut to
    // 32 bits would lose that 1 and give the IV of segment 2. The second key also puts URI ahead
    // of METHOD, as the order of attributes is free.
    QTest::newRow("IV from the media sequence number, keys changing")
        << head + "#EXT-X-MEDIA-SEQUENCE:4294967298\n#EXT-X-KEY:METHOD=AES-128,URI=\"a.key\"\n"
                  "#EXTINF:1,\na.ts\n#EXT-X-KEY:URI=\"b.key\",METHOD=AES-128\n#EXTINF:1,\nb.ts\n"
        << QString()
        << QStringList{
               "/live/a.ts key /live/a.key iv 00000000000000000000000100000002 #4294967298",
               "/live/b.ts key /live/b.key iv 00000000000000000000000100000003 #4294967299"};
    // Several key tags before one segment offer the same key in different formats. One usable
    // offer, the identity one, is enough, and the SAMPLE-AES line beside it must not refuse the
    // playlist.
    QTest::newRow("a DRM key format beside the identity key")
        << head +
               "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://"
               "x\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n"
               "#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\",KEYFORMAT=\"identity\"\n#EXTINF:1,\na.ts\n"
        << QString() << QStringList{"/live/a.ts key /live/k.key iv " + zero + " #0"};
    // A range without an offset starts where the previous segment's ended: 100@0 is followed by 50
    // at 100, and 7@3 by 20 at 3 + 7 = 10. The last segment has no range tag and takes the whole
    // file, so a range does not carry over.
    QTest::newRow("byte ranges continuing the previous segment")
        << head + "#EXTINF:1,\n#EXT-X-BYTERANGE:100@0\nall.ts\n#EXTINF:1,\n#EXT-X-BYTERANGE:"
                  "50\nall.ts\n"
                  "#EXTINF:1,\n#EXT-X-BYTERANGE:7@3\nother.ts\n#EXTINF:1,\n#EXT-X-BYTERANGE:"
                  "20\nother.ts\n"
                  "#EXTINF:1,\nall.ts\n"
        << QString()
        << QStringList{"/live/all.ts 0+100 #0", "/live/all.ts 100+50 #1", "/live/other.ts 3+7 #2",
                       "/live/other.ts 10+20 #3", "/live/all.ts #4"};
    // The previous segment has to be of the same resource. all.ts did have a range earlier, but
    // other.ts stands between, so the third segment has no start to continue from.
    QTest::newRow("range without an offset after another resource")
        << head + "#EXTINF:1,\n#EXT-X-BYTERANGE:100@0\nall.ts\n#EXTINF:1,\n#EXT-X-BYTERANGE:"
                  "7@3\nother.ts\n#EXTINF:1,\n#EXT-X-BYTERANGE:20\nall.ts\n"
        << QStringLiteral("第3个分段的字节范围没有起点") << QStringList();
    // Same resource, yet the segment before took the whole of it, so there is no known end to
    // continue from.
    QTest::newRow("range without an offset after the whole resource")
        << head + "#EXTINF:1,\nall.ts\n#EXTINF:1,\n#EXT-X-BYTERANGE:20\nall.ts\n"
        << QStringLiteral("第2个分段的字节范围没有起点") << QStringList();
    // A map holds until the next one, so f1.m4s shares init.mp4. Unlike a segment's range, a map's
    // range without an offset starts at 0: 700 gives 0+700, and the segment after it takes 700+300
    // of the same file. 5@9 gives 9+5.
    QTest::newRow("initialization sections, ranged and changing")
        << head + "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:1,\nf0.m4s\n#EXTINF:1,\nf1.m4s\n"
                  "#EXT-X-DISCONTINUITY\n#EXT-X-MAP:URI=\"one.mp4\",BYTERANGE=\"700\"\n"
                  "#EXTINF:1,\n#EXT-X-BYTERANGE:300@700\none.mp4\n"
                  "#EXT-X-MAP:BYTERANGE=\"5@9\",URI=\"one.mp4\"\n#EXTINF:1,\ng.m4s\n"
        << QString()
        << QStringList{"/live/f0.m4s init /live/init.mp4 #0", "/live/f1.m4s init /live/init.mp4 #1",
                       "/live/one.mp4 700+300 init /live/one.mp4 0+700 #2",
                       "/live/g.m4s init /live/one.mp4 9+5 #3"};
    // A key in force when the map is read applies to the initialization section as well. The
    // section has no sequence number to derive an IV from, so the key must state one; the table of
    // refusals below has the row without it.
    QTest::newRow("encrypted initialization section with its IV")
        << head + "#EXT-X-KEY:METHOD=AES-128,URI=\"k.key\",IV=0x00000000000000000000000000000000\n"
                  "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:1,\nf0.m4s\n"
        << QString()
        << QStringList{"/live/f0.m4s key /live/k.key iv " + zero +
                       " init /live/init.mp4 key /live/k.key iv " + zero + " #0"};
    // Tags known to leave the bytes alone, and a tag nobody knows, are passed over. Refusing
    // unknown tags would turn away playlists that can be read perfectly well.
    QTest::newRow("tags that change no bytes")
        << head +
               "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-START:TIME-OFFSET=2\n"
               "#EXT-X-DISCONTINUITY-SEQUENCE:3\n#EXT-X-PROGRAM-DATE-TIME:2020-03-02T08:00:00Z\n"
               "#EXT-X-DATERANGE:ID=\"a\",START-DATE=\"2020-03-02T08:00:00Z\"\n#EXT-X-NEW-TAG:1\n"
               "#EXTINF:1,title\na.ts\n#EXT-X-ENDLIST\n"
        << QString() << QStringList{"/live/a.ts #0"};

    // Each entry is a row name, the tag lines to insert and a part of the expected reason. The
    // range of 1000000000000000000 bytes is 10^18, which still fits a signed 64-bit number, so it
    // takes a limit on size to refuse it, not a failed conversion.
    const QList<QPair<const char *, QPair<QByteArray, const char *>>> refusals = {
        {"SAMPLE-AES", {"#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k.key\"\n", "SAMPLE-AES"}},
        {"SAMPLE-AES-CTR", {"#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"k.key\"\n", "SAMPLE-AES-CTR"}},
        {"unknown method", {"#EXT-X-KEY:METHOD=AES-256,URI=\"k.key\"\n", "AES-256"}},
        {"no method", {"#EXT-X-KEY:URI=\"k.key\"\n", "未注明"}},
        {"DRM key format alone",
         {"#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://"
          "x\",KEYFORMAT=\"com.apple.streamingkeydelivery\"\n",
          "com.apple.streamingkeydelivery"}},
        {"key without a URI", {"#EXT-X-KEY:METHOD=AES-128\n", "密钥没有URI"}},
        {"key URI that is no address",
         {"#EXT-X-KEY:METHOD=AES-128,URI=\"http://a b/k.key\"\n", "密钥的URI不是有效的地址"}},
        {"IV too short", {"#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x0001\n", "IV有误"}},
        {"IV not hexadecimal",
         {"#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x0000000000000000000000000000000g\n", "IV有误"}},
        {"IV without 0x",
         {"#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=00000000000000000000000000000000\n", "IV有误"}},
        {"gap", {"#EXT-X-GAP\n", "空缺"}},
        {"key frames only", {"#EXT-X-I-FRAMES-ONLY\n", "只有关键帧"}},
        {"range without an offset first", {"#EXT-X-BYTERANGE:10\n", "没有起点"}},
        {"range of no bytes", {"#EXT-X-BYTERANGE:0@0\n", "字节范围有误"}},
        {"range with a sign", {"#EXT-X-BYTERANGE:-5@0\n", "字节范围有误"}},
        {"range beyond any file", {"#EXT-X-BYTERANGE:1000000000000000000@0\n", "字节范围有误"}},
        {"map without a URI", {"#EXT-X-MAP:BYTERANGE=\"5@0\"\n", "初始化片段没有URI"}},
        {"map URI that is no address",
         {"#EXT-X-MAP:URI=\"http://[::1/i.mp4\"\n", "初始化片段的URI不是有效的地址"}},
        {"map with a bad range", {"#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"x\"\n", "字节范围有误"}},
        {"encrypted map without an IV",
         {"#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\n#EXT-X-MAP:URI=\"i.mp4\"\n", "没有IV"}},
        {"bad media sequence", {"#EXT-X-MEDIA-SEQUENCE:-1\n", "媒体序号"}},
    };
    // The lines go in front of one ordinary segment of a finished playlist, so nothing else can be
    // the cause. The segment is needed too: a bad key, for one, refuses when a segment uses it.
    for (const auto &refusal : refusals)
        QTest::newRow(refusal.first)
            << head + refusal.second.first + "#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n"
            << QString::fromUtf8(refusal.second.second) << QStringList();
    // The counterpart of the SAMPLE-AES row: METHOD=NONE replaces the key before a.ts, so no
    // segment needs the method that can't be decrypted and the playlist is accepted.
    QTest::newRow("a refused method that no segment uses")
        << head + "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k.key\"\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:1,"
                  "\na.ts\n"
        << QString() << QStringList{"/live/a.ts #0"};
    // Reasons count segments from 1, so the gap at index 1 is reported as the second. One missing
    // segment refuses the whole playlist, even with good ones ahead of it.
    QTest::newRow("a gap further on")
        << head + "#EXTINF:1,\na.ts\n#EXTINF:1,\n#EXT-X-GAP\nb.ts\n"
        << QStringLiteral("第2个分段标为空缺（GAP）") << QStringList();
    // The sequence number of the first segment fixes all the numbers after it, and with them the
    // derived IVs. A start number that comes after a segment has been numbered is refused.
    QTest::newRow("media sequence after a segment")
        << head + "#EXTINF:1,\na.ts\n#EXT-X-MEDIA-SEQUENCE:3\n#EXTINF:1,\nb.ts\n"
        << QStringLiteral("出现在第一个分段之后") << QStringList();
}

// Compares the outcome first, then either the reason or the segments. The reason is matched in
// part, so rows need not repeat the full message.
void TestHlsPlaylist::media()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, refusal);
    QFETCH(QStringList, segments);
    const HlsPlaylist playlist =
        parseHlsPlaylist(text, QUrl(QStringLiteral("http://h/live/index.m3u8")));
    QCOMPARE(playlist.outcome.ok(), refusal.isEmpty());
    QVERIFY2(refusal.isEmpty() || playlist.outcome.cause.contains(refusal),
             qPrintable(playlist.outcome.cause));
    // Leaves here for a refused row, so what segments a refused media playlist holds is not
    // checked by this test.
    if (!refusal.isEmpty())
        return;
    QStringList got;
    for (const HlsPlaylist::Segment &segment : playlist.segments)
        got << describe(segment);
    QCOMPARE(got, segments);
}

// Rows for choosing among variants: which address is the best, and which ones had a bandwidth that
// could not be read, in playlist order.
void TestHlsPlaylist::master_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("best");
    QTest::addColumn<QStringList>("unread"); // variants whose bandwidth could not be read
    // Attributes must be split with regard to quotes, or BANDWIDTH=9 inside CODECS would be taken
    // for the second variant's. AVERAGE-BANDWIDTH must not pass for BANDWIDTH, nor a list of key
    // frames for a variant: both state 9000000 and would beat the right answer, 2400000.
    QTest::newRow("highest bandwidth, quoted commas")
        << QByteArray("#EXTM3U\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=800000,CODECS=\"avc1.4d401e,mp4a.40.2\"\n"
                      "low/index.m3u8\n"
                      "#EXT-X-STREAM-INF:CODECS=\"avc1,BANDWIDTH=9\",BANDWIDTH=2400000,"
                      "RESOLUTION=1280x720\n"
                      "high/index.m3u8\n"
                      "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=9000000,URI=\"iframe.m3u8\"\n"
                      "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=9000000,BANDWIDTH=1200000\n"
                      "mid/index.m3u8\n")
        << QStringLiteral("http://h/live/high/index.m3u8") << QStringList();
    // A later variant has to be strictly better to replace the choice, so a tie keeps the
    // playlist's own order.
    QTest::newRow("equal bandwidths: the first")
        << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=5\na.m3u8\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=5\nb.m3u8\n")
        << QStringLiteral("http://h/live/a.m3u8") << QStringList();
    // The bandwidth is meant to be a whole number, but a fraction is still read. Were 7680000.6
    // unreadable, the audio variant with 65000 would win.
    QTest::newRow("a fraction in a bandwidth")
        << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=65000,CODECS=\"mp4a.40.2\"\n"
                      "audio.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=7680000.6\nvideo.m3u8\n")
        << QStringLiteral("http://h/live/video.m3u8") << QStringList();
    // Cut to whole numbers both would be 100 and the tie would go to a.m3u8, so b.m3u8 shows that
    // the fraction takes part in the comparison.
    QTest::newRow("fractions compared by their value")
        << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100.4\na.m3u8\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=100.5\nb.m3u8\n")
        << QStringLiteral("http://h/live/b.m3u8") << QStringList();
    // The exponent form 9e9 is not read, so it doesn't win, however large it looks. A variant with
    // no BANDWIDTH at all is listed as unread in the same way. Either loses to any readable value,
    // even 10.
    QTest::newRow("an unreadable bandwidth comes last")
        << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=9e9\na.m3u8\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=10\nb.m3u8\n"
                      "#EXT-X-STREAM-INF:RESOLUTION=1920x1080\nc.m3u8\n")
        << QStringLiteral("http://h/live/b.m3u8")
        << QStringList{"http://h/live/a.m3u8", "http://h/live/c.m3u8"};
    // With nothing to compare by, there is still a choice: the first variant. A negative number
    // counts as unreadable, like a word.
    QTest::newRow("no bandwidth readable: the first")
        << QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=-1\na.m3u8\n"
                      "#EXT-X-STREAM-INF:BANDWIDTH=x\nb.m3u8\n")
        << QStringLiteral("http://h/live/a.m3u8")
        << QStringList{"http://h/live/a.m3u8", "http://h/live/b.m3u8"};
}

// A master playlist parses to variants alone, so the segment list has to be empty; a caller tells
// the two kinds apart by isMaster().
void TestHlsPlaylist::master()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, best);
    QFETCH(QStringList, unread);
    const HlsPlaylist playlist =
        parseHlsPlaylist(text, QUrl(QStringLiteral("http://h/live/index.mp4.m3u8")));
    QVERIFY(playlist.outcome.ok());
    QVERIFY(playlist.isMaster());
    QVERIFY(playlist.segments.isEmpty());
    QCOMPARE(playlist.bestVariant().toString(), best);
    QStringList unreadUrls;
    for (const QUrl &url : playlist.unreadBandwidths())
        unreadUrls << url.toString();
    QCOMPARE(unreadUrls, unread);
}

// A refusal for a control character names it and its line.
void TestHlsPlaylist::controlNamed_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("named");
    // The length of 5 keeps the NUL and the three characters after it in the array.
    QTest::newRow("NUL") << QByteArray("a\0.ts", 5) << "U+0000";
    QTest::newRow("escape") << QByteArray("a\x1b.ts") << "U+001B";
    QTest::newRow("DEL") << QByteArray("a\x7f.ts") << "U+007F";
    // The name is that of the decoded character: the bytes C2 85 are the UTF-8 form of U+0085, and
    // neither byte is named on its own.
    QTest::newRow("C1") << QByteArray("a\xc2\x85.ts") << "U+0085";
    // A carriage return is accepted as part of a CRLF line end, but here it has text after it, so
    // it counts as a control character.
    QTest::newRow("carriage return inside") << QByteArray("a\r.ts") << "U+000D";
    QTest::newRow("tab inside a URI") << QByteArray("a\t.ts") << "U+0009";
    // Tabs may surround the parts of a tag, but that leave does not extend to a vertical tab.
    QTest::newRow("vertical tab in a tag") << QByteArray("#EXTINF:1,\va") << "U+000B";
}

// Puts the row's line into a playlist and compares the whole message, so its wording, line number
// and address are all fixed here.
void TestHlsPlaylist::controlNamed()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, named);
    // Three lines stand ahead of the inserted one, which makes it the fourth: the message counts
    // lines from 1.
    const HlsPlaylist playlist =
        parseHlsPlaylist("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + line + "\n",
                         QUrl(QStringLiteral("http://h/live/index.m3u8")));
    QCOMPARE(
        playlist.outcome.cause,
        QStringLiteral("无法读取播放列表：第4行有控制字符%1：http://h/live/index.m3u8").arg(named));
}

using Imports = QHash<QByteArray, QByteArray>;
// Lets the type travel through QVariant, which addColumn and QFETCH rely on. The alias above is
// needed because the macro takes one argument, and the comma in QHash<QByteArray, QByteArray>
// would split it into two.
Q_DECLARE_METATYPE(Imports)

void TestHlsPlaylist::variables_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("viaMaster");
    QTest::addColumn<Imports>("imports"); // the master playlist's variables
    QTest::addColumn<QString>("refusal"); // a part of the reason, empty when none
    QTest::addColumn<QStringList>("urls");
    const QByteArray head = "#EXTM3U\n#EXT-X-VERSION:11\n#EXT-X-TARGETDURATION:1\n";
    const QString plain = QStringLiteral("http://h/live/index.m3u8");
    // The parameter holds an encoded slash, %2F, so a value that was decoded on the way would be
    // seen as a/b.
    const QString signedAddress = QStringLiteral("http://h/live/index.m3u8?auth=a%2Fb&x=1");
    const Imports master{{"token", "t0k"}, {"base", "http://cdn/v"}};

    // A reference may stand anywhere in a URI line and more than once: {$seg}1.m4s?n={$seg}
    // becomes part1.m4s?n=part.
    QTest::newRow("a value in URI lines")
        << head + "#EXT-X-DEFINE:NAME=\"seg\",VALUE=\"part\"\n"
                  "#EXTINF:1,\n{$seg}0.m4s\n#EXTINF:1,\n{$seg}1.m4s?n={$seg}\n#EXT-X-ENDLIST\n"
        << plain << false << Imports() << QString()
        << strings({"http://h/live/part0.m4s", "http://h/live/part1.m4s?n=part"});
    QTest::newRow("imported from the master playlist")
        << head + "#EXT-X-DEFINE:IMPORT=\"base\"\n#EXT-X-DEFINE:IMPORT=\"token\"\n"
                  "#EXTINF:1,\n{$base}/a.ts?t={$token}\n#EXT-X-ENDLIST\n"
        << plain << true << master << QString() << strings({"http://cdn/v/a.ts?t=t0k"});
    // The value is taken from the address as it stands, so a%2Fb goes into the segment's query
    // unchanged. Decoded to a/b, it would no longer be the text the server handed out.
    QTest::newRow("a query parameter of the playlist's address, as encoded")
        << head + "#EXT-X-DEFINE:QUERYPARAM=\"auth\"\n#EXTINF:1,\na.ts?auth={$auth}\n"
        << signedAddress << false << Imports() << QString()
        << strings({"http://h/live/a.ts?auth=a%2Fb"});
    // A reference needs both the dollar sign and a name. {$} lacks the name and {x} the dollar, so
    // both are ordinary characters of a URI and appear percent-encoded in the address.
    QTest::newRow("braces that are no reference stay")
        << head + "#EXTINF:1,\na{$}.ts\n#EXTINF:1,\nb{x}.ts\n"
        << plain << false << Imports() << QString()
        << strings({"http://h/live/a%7B$%7D.ts", "http://h/live/b%7Bx%7D.ts"});
    QTest::newRow("undefined name")
        << head + "#EXTINF:1,\n{$Define1}.ts\n"
        << plain << false << Imports() << QStringLiteral("变量Define1没有定义") << QStringList();
    // Definitions work from their line downwards. The playlist does define a, but after the line
    // that uses it, so the reference is refused as undefined.
    QTest::newRow("used before its definition")
        << head + "#EXTINF:1,\n{$a}.ts\n#EXT-X-DEFINE:NAME=\"a\",VALUE=\"x\"\n"
        << plain << false << Imports() << QStringLiteral("变量a没有定义") << QStringList();
    QTest::newRow("undefined in a quoted attribute")
        << head + "#EXT-X-KEY:METHOD=AES-128,URI=\"{$key}\"\n#EXTINF:1,\na.ts\n"
        << plain << false << Imports() << QStringLiteral("变量key没有定义") << QStringList();
    // Without a master playlist the parser is given a null pointer, and the reason says that the
    // variable has to come from one. The next row passes a table that lacks the name and gets
    // another reason.
    QTest::newRow("import with no master playlist")
        << head + "#EXT-X-DEFINE:IMPORT=\"auth\"\n#EXTINF:1,\na.ts\n"
        << plain << false << Imports() << QStringLiteral("变量auth要从多变体播放列表导入")
        << QStringList();
    QTest::newRow("import the master playlist does not define")
        << head + "#EXT-X-DEFINE:IMPORT=\"auth\"\n#EXTINF:1,\na.ts\n"
        << plain << true << master << QStringLiteral("没有定义要导入的变量auth") << QStringList();
    // The address has the parameters auth and x, so asking for token finds nothing. That refuses
    // the playlist instead of leaving an empty value in its addresses.
    QTest::newRow("query parameter the address lacks")
        << head + "#EXT-X-DEFINE:QUERYPARAM=\"token\"\n#EXTINF:1,\na.ts\n"
        << signedAddress << false << Imports() << QStringLiteral("没有查询参数token")
        << QStringList();
    QTest::newRow("defined twice")
        << head + "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"1\"\n#EXT-X-DEFINE:NAME=\"a\",VALUE=\"2\"\n"
        << plain << false << Imports() << QStringLiteral("变量a定义了两次") << QStringList();
    QTest::newRow("a name with other characters")
        << head + "#EXT-X-DEFINE:NAME=\"a b\",VALUE=\"1\"\n"
        << plain << false << Imports() << QStringLiteral("变量名有误：a b") << QStringList();
    // A definition takes its value from one source. The master's table is passed here, so the
    // absence of a master playlist can't be the reason given.
    QTest::newRow("both a value and an import")
        << head + "#EXT-X-DEFINE:NAME=\"a\",VALUE=\"1\",IMPORT=\"a\"\n"
        << plain << true << master << QStringLiteral("变量定义有误") << QStringList();
    // About 62 KB of text asks for 400 copies of a 60000-character value, 24 million characters in
    // one line. The limit has to apply to the replaced text, as the size of the playlist itself
    // gives no warning.
    QByteArray many = head + "#EXT-X-DEFINE:NAME=\"big\",VALUE=\"" + QByteArray(60000, 'x') +
                      "\"\n#EXTINF:1,\n" + QByteArray("{$big}").repeated(400) + "\n";
    QTest::newRow("references that would grow the playlist past reason")
        << many << plain << false << Imports() << QStringLiteral("变量展开后过长") << QStringList();
    // A delta update leaves out segments that the client is assumed to have from an earlier
    // reading. Taken alone it would give a video that lacks its first 3 segments, so it is refused
    // although each line in it is well formed.
    QTest::newRow("a delta update")
        << head + "#EXT-X-MEDIA-SEQUENCE:10\n#EXT-X-SKIP:SKIPPED-SEGMENTS=3\n"
                  "#EXTINF:2,\nd.ts\n#EXT-X-ENDLIST\n"
        << plain << false << Imports() << QStringLiteral("略去了3个分段的增量更新")
        << QStringList();
}

// Variables are replaced before a line is read, and a playlist that cannot
// be read whole without one refuses with the variable's name.
void TestHlsPlaylist::variables()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, address);
    QFETCH(bool, viaMaster);
    QFETCH(Imports, imports);
    QFETCH(QString, refusal);
    QFETCH(QStringList, urls);
    // A null pointer and an empty table mean different things to the parser: no master playlist at
    // all, or one that defines nothing. The column viaMaster keeps the two apart.
    const HlsPlaylist playlist =
        parseHlsPlaylist(text, QUrl(address), viaMaster ? &imports : nullptr);
    QVERIFY2(playlist.outcome.ok() == refusal.isEmpty(), qPrintable(playlist.outcome.cause));
    // For an accepted row refusal is empty, and every string contains the empty one, so this line
    // has an effect for refused rows only.
    QVERIFY2(playlist.outcome.cause.contains(refusal), qPrintable(playlist.outcome.cause));
    if (!refusal.isEmpty())
        return;
    QStringList got;
    // Compared fully encoded, since the readable form could blur the differences these rows are
    // about, such as braces against %7B and %7D.
    for (const HlsPlaylist::Segment &segment : playlist.segments)
        got << segment.url.toString(QUrl::FullyEncoded);
    QCOMPARE(got, urls);
}

// References in a key's URI and IV and a map's URI are replaced too; a
// master playlist's definitions apply to its variants and are kept for their
// imports.
void TestHlsPlaylist::variablesInAttributes()
{
    // The IV is the one place here where a reference stands outside quotes, and 0x{$iv} is
    // completed before its digits are checked. The map and the key take the same variable as a
    // segment's URI line would.
    const HlsPlaylist media = parseHlsPlaylist(
        "#EXTM3U\n#EXT-X-DEFINE:NAME=\"seg\",VALUE=\"part\"\n"
        "#EXT-X-DEFINE:NAME=\"iv\",VALUE=\"000102030405060708090a0b0c0d0e0f\"\n"
        "#EXT-X-MAP:URI=\"{$seg}-init.mp4\"\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k/{$seg}.key\",IV=0x{$iv}\n#EXTINF:1,\na.m4s\n",
        QUrl(QStringLiteral("http://h/live/index.m3u8")));
    QVERIFY2(media.outcome.ok(), qPrintable(media.outcome.cause));
    const HlsPlaylist::Segment &segment = media.segments.first();
    QCOMPARE(segment.key.iv.toHex(), QByteArray("000102030405060708090a0b0c0d0e0f"));
    QCOMPARE(segment.key.url.toString(), QStringLiteral("http://h/live/k/part.key"));
    QCOMPARE(segment.init.url.toString(), QStringLiteral("http://h/live/part-init.mp4"));

    // The definition serves twice: it completes the address of the master's own variant, and it
    // stays in the variables field, keyed by its bare name, to be handed to the variant's parse as
    // its imports.
    const HlsPlaylist master =
        parseHlsPlaylist("#EXTM3U\n#EXT-X-DEFINE:NAME=\"auth\",VALUE=\"s3cr\"\n"
                         "#EXT-X-STREAM-INF:BANDWIDTH=100\nlow.m3u8?a={$auth}\n",
                         QUrl(QStringLiteral("http://h/live/master.m3u8")));
    QVERIFY2(master.outcome.ok(), qPrintable(master.outcome.cause));
    QCOMPARE(master.bestVariant().toString(), QStringLiteral("http://h/live/low.m3u8?a=s3cr"));
    QCOMPARE(master.variables.value("auth"), QByteArray("s3cr"));
}

// Rows for whole loads. ok tells whether segments come out, and refused separates a playlist of a
// kind that can't be used from failures of the request or of the text.
void TestHlsPlaylist::load_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("refused");         // the playlist is one we cannot make a video of
    QTest::addColumn<QStringList>("urlPaths"); // segment URLs, server-relative
    // The good rows share these paths, because each route, direct, redirected or through a master,
    // ends in the /moved/ folder.
    const QStringList moved = strings({"/moved/seg/a.ts", "/moved/seg/b.ts"});
    QTest::newRow("media") << QStringLiteral("/moved/index.m3u8") << true << false << moved;
    // Resolved against the address first asked for, the segments would come out as /live/seg/a.ts,
    // where the portal has nothing.
    QTest::newRow("redirected: resolved against the new address")
        << QStringLiteral("/live/old.mp4.m3u8") << true << false << moved;
    QTest::newRow("master to best variant")
        << QStringLiteral("/master.m3u8") << true << false << moved;
    QTest::newRow("master whose variable its variant imports")
        << QStringLiteral("/vmaster.m3u8") << true << false << moved;
    // The same file as in the row before, but loaded directly there is no master to import from.
    // It counts as refused: the request went well and the playlist can't be used by itself.
    QTest::newRow("an import, asked for without its master")
        << QStringLiteral("/moved/vindex.m3u8") << false << true << QStringList();
    // The best variant of this master is the master again. The load has to end with a failure and
    // not go round in circles.
    QTest::newRow("master naming itself")
        << QStringLiteral("/loop.m3u8") << false << false << QStringList();
    QTest::newRow("404") << QStringLiteral("/missing.m3u8") << false << false << QStringList();
    QTest::newRow("html page") << QStringLiteral("/page.m3u8") << false << false << QStringList();
    QTest::newRow("refused: sample encryption")
        << QStringLiteral("/sample-aes.m3u8") << false << true << QStringList();
    QTest::newRow("far too large")
        << QStringLiteral("/huge.m3u8") << false << false << QStringList();
    // An HTTP answer must not lead the loader to a local file. The rows further down ask for such
    // addresses directly, without a redirect.
    QTest::newRow("redirect to file:")
        << QStringLiteral("/tofile.m3u8") << false << false << QStringList();
    QTest::newRow("redirect loop")
        << QStringLiteral("/around.m3u8") << false << false << QStringList();
    QTest::newRow("file: address")
        << QStringLiteral("file:///etc/hostname") << false << false << QStringList();
    // The address decodes to #EXTM3U and a segment name, which would do as a playlist. It has to
    // fail because of its scheme, not because of its text.
    QTest::newRow("data: address")
        << QStringLiteral("data:,%23EXTM3U%0Aa.ts") << false << false << QStringList();
}

// Sets up every answer for each row, loads the row's address, and compares the outcome, the kind
// of failure and the segments' addresses.
void TestHlsPlaylist::load()
{
    QFETCH(QString, start);
    QFETCH(bool, ok);
    QFETCH(bool, refused);
    QFETCH(QStringList, urlPaths);
    TestPortal portal;
    const QByteArray media =
        "#EXTM3U\n#EXTINF:1,\nseg/a.ts\n#EXTINF:1,\nseg/b.ts\n#EXT-X-ENDLIST\n";
    portal.setAnswer("/moved/index.m3u8", TestPortal::ok(media, "application/vnd.apple.mpegurl"));
    TestPortal::Answer redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "/moved/index.m3u8"}};
    portal.setAnswer("/live/old.mp4.m3u8", redirect);
    // low.m3u8 has no answer set on the portal, so choosing the variant of 10 over that of 20
    // would fail the load.
    portal.setAnswer("/master.m3u8",
                     TestPortal::ok("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=10\nlow.m3u8\n"
                                    "#EXT-X-STREAM-INF:BANDWIDTH=20\nmoved/index.m3u8\n",
                                    "application/vnd.apple.mpegurl"));
    // The variable is used in the variant's address and is imported again by the variant itself,
    // so the loader has to carry the master's definitions from one request to the next.
    portal.setAnswer("/vmaster.m3u8",
                     TestPortal::ok("#EXTM3U\n#EXT-X-DEFINE:NAME=\"dir\",VALUE=\"moved\"\n"
                                    "#EXT-X-STREAM-INF:BANDWIDTH=20\n{$dir}/vindex.m3u8\n",
                                    "application/vnd.apple.mpegurl"));
    portal.setAnswer("/moved/vindex.m3u8",
                     TestPortal::ok("#EXTM3U\n#EXT-X-DEFINE:IMPORT=\"dir\"\n#EXTINF:1,\n"
                                    "/{$dir}/seg/a.ts\n#EXTINF:1,\n/{$dir}/seg/b.ts\n"
                                    "#EXT-X-ENDLIST\n",
                                    "application/vnd.apple.mpegurl"));
    portal.setAnswer("/loop.m3u8", TestPortal::ok("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n"
                                                  "loop.m3u8\n",
                                                  "application/vnd.apple.mpegurl"));
    portal.setAnswer("/page.m3u8", TestPortal::ok("<html></html>", "text/html"));
    portal.setAnswer(
        "/sample-aes.m3u8",
        TestPortal::ok("#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXTINF:1,\na.ts\n",
                       "application/vnd.apple.mpegurl"));
    // 5 << 20 is 5242880 bytes, all in one comment line after a correct first line, so size is the
    // one thing wrong with this playlist.
    portal.setAnswer("/huge.m3u8",
                     TestPortal::ok("#EXTM3U\n" + QByteArray(5 << 20, '#'), "text/plain"));
    TestPortal::Answer toFile;
    toFile.status = 302;
    toFile.headers = {{"Location", "file:///etc/hostname"}};
    portal.setAnswer("/tofile.m3u8", toFile);
    // Copies the 302 status and replaces the Location. The new one is relative and resolves to
    // /around.m3u8 itself, which closes the loop.
    TestPortal::Answer around = redirect;
    around.headers = {{"Location", "around.m3u8"}};
    portal.setAnswer("/around.m3u8", around);

    Network network{Settings()};
    // Paths get the portal's address put in front, as its port is known only at run time. Rows
    // that give a full file: or data: address are used as they stand.
    const QUrl url = start.startsWith(QLatin1Char('/')) ? QUrl(portal.url(start)) : QUrl(start);
    PlaylistLoader loader(&network, 5000);
    const PlaylistLoad load =
        awaitFinished(&loader, &PlaylistLoader::finished, [&] { loader.start(url); });
    QCOMPARE(load.outcome.ok(), ok);
    // A cause must be there exactly when the load failed, so that a failure can be explained to
    // the user.
    QCOMPARE(load.outcome.cause.isEmpty(), ok);
    QCOMPARE(load.outcome.cause.startsWith(QStringLiteral("不支持此播放列表")), refused);
    QStringList paths;
    for (const HlsPlaylist::Segment &segment : load.segments) {
        // The list below keeps just the paths, so the host and port are compared here, segment by
        // segment.
        QCOMPARE(segment.url.authority(), portal.hostPort());
        paths << segment.url.path();
    }
    QCOMPARE(paths, urlPaths);
    if (!ok)
        return;
    // Playlists are asked for without the portal's headers (whatever case
    // the client gives their names).
    for (const TestPortal::Request &request : portal.requests())
        QVERIFY2(!request.head.contains("Chrome/") &&
                     !request.head.toLower().contains("\r\naccept: text/html"),
                 request.head.constData());
}

// Each row lists what the portal serves at successive readings and how many of them the loader
// should need before it decides.
void TestHlsPlaylist::live_data()
{
    QTest::addColumn<QList<QByteArray>>("readings"); // the playlist as it is read each time
    QTest::addColumn<QString>("cause");              // empty: loaded
    QTest::addColumn<QStringList>("uris");
    QTest::addColumn<int>("reads");
    const QByteArray head = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    const QByteArray two = "#EXTINF:1,\na.ts\n#EXTINF:1,\nb.ts\n";
    const QByteArray three = two + "#EXTINF:1,\nc.ts\n";
    const QString onAir = QStringLiteral("课程仍在直播，结束后再下载");
    // With #EXT-X-ENDLIST the playlist is complete by its own word, so one reading settles it.
    QTest::newRow("ended") << QList<QByteArray>{head + two + "#EXT-X-ENDLIST\n"} << QString()
                           << strings({"a.ts", "b.ts"}) << 1;
    QTest::newRow("VOD without an end")
        << QList<QByteArray>{head + "#EXT-X-PLAYLIST-TYPE:VOD\n" + two} << QString()
        << strings({"a.ts", "b.ts"}) << 1;
    QTest::newRow("unchanged when read again")
        << QList<QByteArray>{head + two, head + two} << QString() << strings({"a.ts", "b.ts"}) << 2;
    // The second reading is the one that counts: it says it is complete, and c.ts, absent from the
    // first, has to be among the segments.
    QTest::newRow("ended when read again")
        << QList<QByteArray>{head + two, head + three + "#EXT-X-ENDLIST\n"} << QString()
        << strings({"a.ts", "b.ts", "c.ts"}) << 2;
    QTest::newRow("growing") << QList<QByteArray>{head + two, head + three} << onAir
                             << QStringList() << 2;
    QTest::newRow("EVENT, growing")
        << QList<QByteArray>{head + "#EXT-X-PLAYLIST-TYPE:EVENT\n" + two,
                             head + "#EXT-X-PLAYLIST-TYPE:EVENT\n" + three}
        << onAir << QStringList() << 2;
    // The window still holds two segments after it moved, so comparing their number would take
    // this for an unchanged playlist.
    QTest::newRow("sliding window")
        << QList<QByteArray>{head + two,
                             head + "#EXT-X-MEDIA-SEQUENCE:1\n#EXTINF:1,\nb.ts\n#EXTINF:1,\nc.ts\n"}
        << onAir << QStringList() << 2;
    // Here even the names are the same and just the first sequence number went from 0 to 1. The
    // comparison has to include the numbers, or a live course would be saved as if it were whole.
    QTest::newRow("same names, window moved on")
        << QList<QByteArray>{head + two, head + "#EXT-X-MEDIA-SEQUENCE:1\n" + two} << onAir
        << QStringList() << 2;
}

// A playlist that does not say it is complete is read again after its target
// duration: taken when it stayed as it was, refused while it grows.
void TestHlsPlaylist::live()
{
    // The real wait between two readings takes place here: the target duration of 1 in the rows
    // keeps it short.
    QFETCH(QList<QByteArray>, readings);
    QFETCH(QString, cause);
    QFETCH(QStringList, uris);
    QFETCH(int, reads);
    TestPortal portal;
    QList<TestPortal::Answer> answers;
    for (const QByteArray &text : readings)
        answers << TestPortal::ok(text, "application/vnd.apple.mpegurl");
    portal.setAnswers("/live/index.m3u8", answers);
    Network network{Settings()};
    PlaylistLoader loader(&network, 5000);
    const QUrl url(portal.url(QStringLiteral("/live/index.m3u8")));
    const PlaylistLoad load =
        awaitFinished(&loader, &PlaylistLoader::finished, [&] { loader.start(url); });
    QCOMPARE(load.outcome.cause, cause);
    QStringList got;
    for (const HlsPlaylist::Segment &segment : load.segments)
        got << segment.uri;
    QCOMPARE(got, uris);
    // The exact count shows both that a complete playlist is not read twice and that an open one
    // is not read a third time.
    QCOMPARE(portal.count("/live/index.m3u8"), reads);
}

// A variant whose bandwidth could not be read is passed over with a line.
void TestHlsPlaylist::unreadBandwidthSaid()
{
    // The variant written as 7.68e6 is the larger by value, but the exponent is not read, so
    // low.m3u8 is loaded. Choosing high.m3u8 would fail, as the portal has no answer for it.
    TestPortal portal;
    portal.setAnswer("/master.m3u8",
                     TestPortal::ok("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=7.68e6\nhigh.m3u8\n"
                                    "#EXT-X-STREAM-INF:BANDWIDTH=65000\nlow.m3u8\n",
                                    "application/vnd.apple.mpegurl"));
    portal.setAnswer("/low.m3u8", TestPortal::ok("#EXTM3U\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIST\n",
                                                 "application/vnd.apple.mpegurl"));
    Network network{Settings()};
    PlaylistLoader loader(&network, 5000);
    ConsoleCapture console;
    const PlaylistLoad load = awaitFinished(&loader, &PlaylistLoader::finished, [&] {
        loader.start(QUrl(portal.url(QStringLiteral("/master.m3u8"))));
    });
    QVERIFY(load.outcome.ok());
    QCOMPARE(load.segments.size(), 1);
    // Comparing the whole list also shows that nothing else was said. The line gives the number of
    // variants passed over and one of their addresses.
    QCOMPARE(console.lines,
             QStringList{
                 QStringLiteral("1个变体流的BANDWIDTH无法读取（如 %1），只在没有可读的变体流时选用")
                     .arg(portal.url(QStringLiteral("/high.m3u8")))});
}

// Two moments to cancel: with a request under way, and between two readings when no request runs
// and just the wait has to be stopped.
void TestHlsPlaylist::cancelReportedOnce_data()
{
    QTest::addColumn<bool>("waitingToReadAgain"); // else the playlist is on its way
    QTest::newRow("on its way") << false;
    QTest::newRow("waiting to be read again") << true;
}

// A cancelled load reports once, cancelled, whether a request runs or it
// waits to read a playlist that may grow again; it reads nothing more. A
// witness load of the same kind, started with it, is let run to its end: by
// then the cancelled one would have read again and reported.
void TestHlsPlaylist::cancelReportedOnce()
{
    QFETCH(bool, waitingToReadAgain);
    TestPortal portal;
    // No #EXT-X-ENDLIST and no type, so after the first reading the loader waits for the target
    // duration and asks again. That wait is what the second row cancels.
    TestPortal::Answer answer = TestPortal::ok(
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\na.ts\n", "application/vnd.apple.mpegurl");
    // Holds the answer back, so that the load can't have finished by the time cancel() is called.
    if (!waitingToReadAgain)
        answer.delayMs = 300;
    portal.setAnswer("/cancelled/index.m3u8", answer);
    portal.setAnswer("/witness/index.m3u8", answer);
    Network network{Settings()};
    PlaylistLoader loader(&network, 5000);
    PlaylistLoader witness(&network, 5000);
    // A list and not a flag, because a second report is just what the test looks for.
    QList<Outcome> reports;
    QObject::connect(&loader, &PlaylistLoader::finished,
                     [&reports](const PlaylistLoad &load) { reports << load.outcome; });
    bool witnessed = false;
    QObject::connect(&witness, &PlaylistLoader::finished, [&witnessed] { witnessed = true; });
    ConsoleCapture console;
    witness.start(QUrl(portal.url(QStringLiteral("/witness/index.m3u8"))));
    loader.start(QUrl(portal.url(QStringLiteral("/cancelled/index.m3u8"))));
    // Each of the two loads says one line when it begins to wait, so two lines mean that the
    // cancel below falls within the wait and not within the first request.
    if (waitingToReadAgain)
        QTRY_COMPARE_WITH_TIMEOUT(console.lines.size(), 2, 20000); // both wait to read again
    loader.cancel();
    // Waiting for the witness keeps the event loop running, which gives a timer or reply left over
    // from the cancelled load the time to show itself.
    QTRY_VERIFY_WITH_TIMEOUT(witnessed, 20000);
    // Delivers what is still queued at the moment the witness ends, before the reports are
    // counted.
    QCoreApplication::processEvents();
    QCOMPARE(reports.size(), 1);
    QVERIFY(reports.first().cancelled());
    // At most the one request, which a cancel at once may keep from going out.
    QVERIFY(portal.count("/cancelled/index.m3u8") <= 1);
}

// Supplies main() with an application object, which the loader tests need for their event loop.
// The class with Q_OBJECT is declared in a .cpp file, so the output of moc has to be included
// below it.
QTEST_MAIN(TestHlsPlaylist)
#include "tst_hlsplaylist.moc"
