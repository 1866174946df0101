// The codes of the requests that a remote session sends to a database server, and
// their names as the remote trace shows them.
#pragma once

#include <cstdint>
#include <string>

namespace vovida {

// Each value below travels unchanged in the two-byte code field at offset 21 of a request frame,
// so it is part of the protocol: renumbering one makes a peer take a request for another. The
// values ascend but leave gaps, as from 451 to 470, so they can't serve as a dense index. A reply
// carries its status in that same field, not the code, which leaves the session to match replies
// to requests by their order alone. Code 0 starts a session and goes in plain; its reply gives the
// session ID and the engine version.
constexpr std::uint16_t REQUEST_CONNECTPARAMS = 0;
// Sent by the ping thread through SendUnanswered, which waits for no reply; an answer to it would
// be read as the reply to the next request.
constexpr std::uint16_t REQUEST_PING = 1;
// Carries the items of request 0 with the session ID added after the engine version, so that the
// server can tell which session goes on over the new connection.
constexpr std::uint16_t REQUEST_RECONNECT = 10;
// Two items: the size of the login block, then the block, which is enciphered even when the frames
// are not. VOVIDA_REMOTEINVLOGIN as status lets Login ask for other credentials.
constexpr std::uint16_t REQUEST_LOGIN = 20;
// Like a ping, it is sent without waiting for a reply; the session closes the connection right
// after it.
constexpr std::uint16_t REQUEST_LOGOUT = 30;
// Six items in the order and widths that SendSessionParams writes: two bools, a byte, an int16, a
// byte and an int16.
constexpr std::uint16_t REQUEST_SESSIONPARAMS = 40;
constexpr std::uint16_t REQUEST_DELALLMEMTABLES = 41;
constexpr std::uint16_t REQUEST_GETTABLENAMES = 50;
// The reply holds the handle that request 70 later sends back, then the read-only flag.
constexpr std::uint16_t REQUEST_OPENDATADIR = 60;
constexpr std::uint16_t REQUEST_CLOSEDATADIR = 70;
// May go out while another request still waits for its reply, because a password handler can send
// it; the session sets the outer request aside meanwhile.
constexpr std::uint16_t REQUEST_ADDPASSWORD = 80;
constexpr std::uint16_t REQUEST_DELPASSWORD = 90;
constexpr std::uint16_t REQUEST_DELALLPASSWORDS = 100;
constexpr std::uint16_t REQUEST_STARTTRANS = 110;
constexpr std::uint16_t REQUEST_COMMITTRANS = 120;
constexpr std::uint16_t REQUEST_ROLLBACKTRANS = 130;
constexpr std::uint16_t REQUEST_BACKUP = 131;
constexpr std::uint16_t REQUEST_BACKUPINFO = 132;
constexpr std::uint16_t REQUEST_RESTORE = 133;
constexpr std::uint16_t REQUEST_CREATECURSOR = 140;
constexpr std::uint16_t REQUEST_OPENCURSOR = 150;
constexpr std::uint16_t REQUEST_CLOSECURSOR = 160;
constexpr std::uint16_t REQUEST_FREECURSOR = 170;
constexpr std::uint16_t REQUEST_SETINDEXNAME = 180;
constexpr std::uint16_t REQUEST_SETTOBEGIN = 190;
constexpr std::uint16_t REQUEST_SETTOEND = 200;
constexpr std::uint16_t REQUEST_SETTORECNO = 210;
constexpr std::uint16_t REQUEST_SETTOCURSOR = 220;
constexpr std::uint16_t REQUEST_GETCURRECORD = 230;
constexpr std::uint16_t REQUEST_CLONECURRECORD = 240;
constexpr std::uint16_t REQUEST_GETNEXTRECORD = 250;
constexpr std::uint16_t REQUEST_GETPRIORRECORD = 260;
constexpr std::uint16_t REQUEST_APPENDRECORD = 270;
constexpr std::uint16_t REQUEST_MODIFYRECORD = 280;
constexpr std::uint16_t REQUEST_DELETERECORD = 290;
constexpr std::uint16_t REQUEST_CANCELRECORD = 300;
constexpr std::uint16_t REQUEST_FLUSHBUFFERS = 310;
constexpr std::uint16_t REQUEST_FLUSHOSBUFFERS = 320;
constexpr std::uint16_t REQUEST_REFRESH = 330;
constexpr std::uint16_t REQUEST_SETTOBOOKMARK = 340;
constexpr std::uint16_t REQUEST_FIND = 350;
constexpr std::uint16_t REQUEST_LOCATE = 360;
constexpr std::uint16_t REQUEST_SETRANGE = 370;
constexpr std::uint16_t REQUEST_RESETRANGE = 380;
constexpr std::uint16_t REQUEST_LOCKTABLE = 390;
constexpr std::uint16_t REQUEST_UNLOCKTABLE = 400;
constexpr std::uint16_t REQUEST_UNLOCKRECORD = 410;
constexpr std::uint16_t REQUEST_LOCKSEMAPHORE = 420;
constexpr std::uint16_t REQUEST_UNLOCKSEMAPHORE = 430;
constexpr std::uint16_t REQUEST_GETDATAHEADER = 440;
constexpr std::uint16_t REQUEST_TABLEEXISTS = 450;
constexpr std::uint16_t REQUEST_TABLESIZE = 451;
constexpr std::uint16_t REQUEST_CREATETABLE = 470;
constexpr std::uint16_t REQUEST_ALTERTABLE = 480;
constexpr std::uint16_t REQUEST_REPAIRTABLE = 490;
constexpr std::uint16_t REQUEST_UPGRADETABLE = 500;
constexpr std::uint16_t REQUEST_EMPTYTABLE = 510;
constexpr std::uint16_t REQUEST_DELETETABLE = 520;
constexpr std::uint16_t REQUEST_RENAMETABLE = 530;
constexpr std::uint16_t REQUEST_OPTIMIZETABLE = 540;
constexpr std::uint16_t REQUEST_COPYTABLE = 550;
constexpr std::uint16_t REQUEST_IMPORTTABLE = 560;
constexpr std::uint16_t REQUEST_EXPORTTABLE = 570;
constexpr std::uint16_t REQUEST_LOADFROMSTREAM = 580;
constexpr std::uint16_t REQUEST_SAVETOSTREAM = 590;
constexpr std::uint16_t REQUEST_ADDPRIMARYINDEX = 600;
constexpr std::uint16_t REQUEST_ADDSECONDARYINDEX = 610;
constexpr std::uint16_t REQUEST_DELETEINDEX = 620;
constexpr std::uint16_t REQUEST_DELETEALLINDEXES = 630;
constexpr std::uint16_t REQUEST_OPENBLOB = 640;
constexpr std::uint16_t REQUEST_FREEBLOB = 650;
constexpr std::uint16_t REQUEST_FREEALLBLOBS = 660;
constexpr std::uint16_t REQUEST_GETBLOB = 670;
constexpr std::uint16_t REQUEST_PUTBLOB = 680;
constexpr std::uint16_t REQUEST_TRUNCATEBLOB = 690;
constexpr std::uint16_t REQUEST_GETBLOBSIZE = 700;
constexpr std::uint16_t REQUEST_TEXTINDEXPARAMS = 710;
constexpr std::uint16_t REQUEST_ADDEXPRFILTER = 720;
constexpr std::uint16_t REQUEST_ADDCALLBACKFILTER = 730;
constexpr std::uint16_t REQUEST_DROPFILTER = 740;
constexpr std::uint16_t REQUEST_ACTIVATEFILTER = 750;
constexpr std::uint16_t REQUEST_DEACTIVATEFILTER = 760;
constexpr std::uint16_t REQUEST_GETFILTEROPTIMIZELEVEL = 770;
// Answers a reply of status 11284, one item for each answer byte. The session waits for no reply
// to this code itself: the next frame is another callback or the reply to the request still
// pending.
constexpr std::uint16_t REQUEST_CALLBACKRESPONSE = 780;
constexpr std::uint16_t REQUEST_CREATESTMT = 790;
constexpr std::uint16_t REQUEST_PREPARESTMT = 800;
constexpr std::uint16_t REQUEST_EXECUTESTMT = 810;
constexpr std::uint16_t REQUEST_FREESTMT = 820;
constexpr std::uint16_t REQUEST_SAVERESULT = 830;
constexpr std::uint16_t REQUEST_GETUSERNAMES = 850;
constexpr std::uint16_t REQUEST_ADDUSER = 860;
constexpr std::uint16_t REQUEST_MODIFYUSER = 870;
constexpr std::uint16_t REQUEST_DELETEUSER = 880;
constexpr std::uint16_t REQUEST_GETUSER = 890;
// Goes out without items; the reply is a count, two or four bytes wide, followed by that many
// names.
constexpr std::uint16_t REQUEST_GETDBNAMES = 900;
constexpr std::uint16_t REQUEST_GETPROCNAMES = 901;
constexpr std::uint16_t REQUEST_ADDDB = 910;
constexpr std::uint16_t REQUEST_ADDPROC = 911;
constexpr std::uint16_t REQUEST_MODIFYDB = 920;
constexpr std::uint16_t REQUEST_MODIFYPROC = 921;
constexpr std::uint16_t REQUEST_DELETEDB = 930;
constexpr std::uint16_t REQUEST_DELETEPROC = 931;
constexpr std::uint16_t REQUEST_GETDB = 940;
constexpr std::uint16_t REQUEST_GETPROC = 941;
constexpr std::uint16_t REQUEST_GETDBUSERNAMES = 950;
constexpr std::uint16_t REQUEST_GETPROCUSERNAMES = 951;
constexpr std::uint16_t REQUEST_ADDDBUSER = 960;
constexpr std::uint16_t REQUEST_ADDPROCUSER = 961;
constexpr std::uint16_t REQUEST_MODIFYDBUSER = 970;
constexpr std::uint16_t REQUEST_MODIFYPROCUSER = 971;
constexpr std::uint16_t REQUEST_DELETEDBUSER = 980;
constexpr std::uint16_t REQUEST_DELETEPROCUSER = 981;
constexpr std::uint16_t REQUEST_GETDBUSER = 990;
constexpr std::uint16_t REQUEST_GETPROCUSER = 991;
constexpr std::uint16_t REQUEST_GETEVENTNAMES = 1000;
constexpr std::uint16_t REQUEST_ADDEVENT = 1010;
constexpr std::uint16_t REQUEST_MODIFYEVENT = 1020;
constexpr std::uint16_t REQUEST_DELETEEVENT = 1030;
constexpr std::uint16_t REQUEST_GETEVENT = 1040;
constexpr std::uint16_t REQUEST_MODIFYCONFIG = 1050;
constexpr std::uint16_t REQUEST_GETCONFIG = 1060;
constexpr std::uint16_t REQUEST_GETLOGCOUNT = 1070;
constexpr std::uint16_t REQUEST_GETLOGRECORD = 1080;
constexpr std::uint16_t REQUEST_GETSERVERNAME = 1090;
constexpr std::uint16_t REQUEST_GETSERVERDESC = 1100;
constexpr std::uint16_t REQUEST_STARTSERVER = 1110;
constexpr std::uint16_t REQUEST_STOPSERVER = 1120;
constexpr std::uint16_t REQUEST_GETUPTIME = 1130;
constexpr std::uint16_t REQUEST_GETMEMORYUSAGE = 1140;
constexpr std::uint16_t REQUEST_GETMAINPORT = 1150;
constexpr std::uint16_t REQUEST_GETADMINPORT = 1160;
constexpr std::uint16_t REQUEST_GETMAINADDRESS = 1170;
constexpr std::uint16_t REQUEST_GETMAINTHREADCACHESIZE = 1171;
constexpr std::uint16_t REQUEST_GETADMINADDRESS = 1180;
constexpr std::uint16_t REQUEST_GETADMINTHREADCACHESIZE = 1181;
constexpr std::uint16_t REQUEST_GETSESSIONS = 1190;
constexpr std::uint16_t REQUEST_GETCONNECTEDSESSIONS = 1200;
constexpr std::uint16_t REQUEST_GETSESSIONINFO = 1210;
constexpr std::uint16_t REQUEST_DISCONNECTSESSION = 1220;
constexpr std::uint16_t REQUEST_REMOVESESSION = 1230;
constexpr std::uint16_t REQUEST_GETDATETIME = 1240;
constexpr std::uint16_t REQUEST_GETUTCDATETIME = 1250;
constexpr std::uint16_t REQUEST_PROCEDURE = 1251;
constexpr std::uint16_t REQUEST_READNEXTRECORDBLOCK = 1270;
constexpr std::uint16_t REQUEST_READPRIORRECORDBLOCK = 1280;
constexpr std::uint16_t REQUEST_READFIRSTRECORDBLOCK = 1290;
constexpr std::uint16_t REQUEST_READLASTRECORDBLOCK = 1300;
constexpr std::uint16_t REQUEST_READABSOLUTERECORDBLOCK = 1310;
constexpr std::uint16_t REQUEST_READBOOKMARKRECORDBLOCK = 1320;
constexpr std::uint16_t REQUEST_REFRESHRECORDBLOCK = 1330;
constexpr std::uint16_t REQUEST_ADDRECORDBLOCK = 1340;
constexpr std::uint16_t REQUEST_UPDATERECORDBLOCK = 1350;
constexpr std::uint16_t REQUEST_DELETERECORDBLOCK = 1360;

// Server engine versions from which requests and replies carry more items.
constexpr std::int64_t kServerVersionStartTransList = 40600;  // 110 lists its tables
// Tested with >= against the version told in the reply to request 0, so a server of exactly 40900
// already sends both numbers. They follow the eight error texts and must be read after them.
constexpr std::int64_t kServerVersionErrorNumbers = 40900;    // error replies: line, column
// A server of version 41699 gets the database name alone, one of 41700 the name and the flag.
constexpr std::int64_t kServerVersionKeepTablesOpen = 41700;  // 60 sends KeepTablesOpen
// Connect reads the two items and drops them; nothing in the session depends on their values.
constexpr std::int64_t kServerVersionConnectExtras = 42300;   // 0 replies with two more items

// The kinds of server callback (reply status 11284) the session and the database
// serve themselves.
constexpr std::uint16_t kCallbackPassword = 0;           // a table password is needed
// Kinds 0 and 7 are answered inside WaitForFrame. This one and 5 are handed to the caller as
// CallbackKind, with the items after the kind still unread in the reply.
constexpr std::uint16_t kCallbackProgress = 4;           // a file name and a percentage
constexpr std::uint16_t kCallbackLog = 5;                // a log line
// The third item is the server's own value for Continue, which goes back unchanged when no handler
// is set.
constexpr std::uint16_t kCallbackProcedureProgress = 7;  // text, percentage, Continue

// The name of a request code ("REQUEST_LOGIN"), empty for a code that is not listed.
std::string RequestName(std::uint16_t Code);

}  // namespace vovida
