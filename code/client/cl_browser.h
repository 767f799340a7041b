// The server browser's records: the server lists the UI shows, the ping
// and server-status slots, and the message-of-the-day request. The client
// reads and fills them through cl_browser.cpp; they are here so the UI and
// the tests can read them.
#pragma once

#include "client/cl_local.h"

#define MAX_OTHER_SERVERS 128
#define MAX_GLOBAL_SERVERS 2048
#define MAX_PINGREQUESTS 32
#define MAX_SERVERSTATUSREQUESTS 16
#define MAX_SERVERSPERPACKET 256
#define SERVER_STATUS_CHARS 8192
#define MOTD_INFO_CHARS 1350

// Where the pings of the visible list come from.
#define AS_LOCAL 0
#define AS_GLOBAL 2
#define AS_MPLAYER 99

#define PORT_MASTER 27950
#define PORT_UPDATE 27951

typedef struct {
    netadr_t adr;
    char hostName[32];
    char mapName[32];
    char game[32];
    char unused[32];  // left empty by the parser
    int32_t netType;
    int32_t gameType;
    int32_t clients;
    int32_t maxClients;
    int32_t minPing;
    int32_t maxPing;
    int32_t ping;  // -1: not yet pinged
    int32_t visible;  // set by the UI
} serverInfo_t;

typedef struct {
    byte ip[4];
    uint16_t port;  // network byte order
} serverAddress_t;

typedef struct {
    netadr_t adr;  // port 0: free
    int32_t start;  // cls.realtime when sent
    int32_t time;   // 0 while waiting
    char info[MAX_INFO_STRING];
} ping_t;

typedef struct {
    char string[SERVER_STATUS_CHARS];
    netadr_t address;
    int32_t time;  // common clock of the answer
    int32_t startTime;
    qboolean pending;
    qboolean print;
    qboolean retrieved;
} serverStatus_t;

typedef struct {
    int32_t numlocalservers;
    serverInfo_t localServers[MAX_OTHER_SERVERS];
    int32_t numglobalservers;  // -1 while a master request is pending
    serverInfo_t globalServers[MAX_GLOBAL_SERVERS];
    int32_t numGlobalServerAddresses;
    serverAddress_t globalServerAddresses[MAX_GLOBAL_SERVERS];
    int32_t numfavoriteservers;
    serverInfo_t favoriteServers[MAX_OTHER_SERVERS];
    int32_t nummplayerservers;  // -1 while a request is pending
    serverInfo_t mplayerServers[MAX_OTHER_SERVERS];
    int32_t pingUpdateSource;
    int32_t masterNum;
    netadr_t updateServer;
    char updateChallenge[MAX_STRING_CHARS];
    char updateInfoString[MOTD_INFO_CHARS];

    ping_t pings[MAX_PINGREQUESTS];
    serverStatus_t statuses[MAX_SERVERSTATUSREQUESTS];

    // The master asked last, and whether its answer may still come.
    netadr_t masterAddress;
    qboolean masterPending;
    // "fastconnect": a search runs until its deadline.
    qboolean fastconnectSearching;
    int32_t fastconnectDeadline;
} clientBrowser_t;

extern clientBrowser_t clb;

// Updates every listed entry with that address.
void CL_SetServerInfoByAddress(netadr_t from, const char *info, int ping);
