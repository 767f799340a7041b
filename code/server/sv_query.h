// The query-and-reporting protocol of server browsers, server side: one UDP
// socket that sends heartbeats to a master server and answers status
// queries in key-value text, replies cut into packets of at most 1350
// bytes, each tagged with a query id and a packet number, and a keyed proof
// ("validate") of the game's secret for a browser's "secure" challenge.
//
// The server's reporting (sv_master.cpp) supplies the four reply builders;
// this module knows nothing of the server's records.
#pragma once

#include <cstdint>
#include <memory>

#include "core/types.h"

#define MASTER_DEFAULT_PORT 27900
#define QUERY_PACKET_MAX 1350     // a whole reply packet, query id included
#define QUERY_RECEIVE_MAX 255     // a query is read up to this many bytes
#define QUERY_BUILDER_SIZE 1400   // what each builder is handed
#define QUERY_HEARTBEAT_MSEC 300000
#define QUERY_FIRST_HEARTBEATS_MSEC 30000
#define QUERY_CHALLENGE_MAX 128
#define QUERY_ECHO_MAX 50
#define QUERY_SENDERS 64          // senders the reply rate limit remembers

struct masterReport_s;

// Fills out (size bytes, already cleared) with key-value text.
typedef void (*MasterReport_Builder)(char *out, int size, void *user);
// Where a reply packet goes; the socket unless a caller hooks it.
typedef void (*MasterReport_Sink)(struct masterReport_s *rec, const char *data, int length,
                                  uint32_t address, int port);

struct masterLookup_s;

// One sender the reply rate limit has seen: its credit in milliseconds of
// refill, spent a refill's worth per answered query.
typedef struct {
    uint32_t address;
    uint32_t lastSeen;
    uint32_t credit;
    qboolean used;
} querySender_t;

typedef struct masterReport_s {
    char gameName[64];
    char secretKey[64];
    MasterReport_Builder basic, info, rules, players;
    void *user;
    int32_t reportedPort;
    int32_t sock = -1;

    // The master: resolved at once for a dotted address, else by a look-up
    // of its own that the frame polls, so a slow name server never stalls it.
    char masterName[256];
    uint32_t masterAddress;
    int32_t masterPort;
    int32_t masterState;  // 0 being looked up, 1 known, 2 not found
    std::shared_ptr<struct masterLookup_s> lookup;
    int32_t heldHeartbeat = -1;  // state value of a heartbeat waiting for the look-up

    uint32_t lastHeartbeat;  // tick of the last heartbeat, 0 for none yet
    int32_t queryId;
    int32_t packetNumber;
    int8_t firstHeartbeats;  // countdown of the 30-second heartbeats after start-up
    qboolean allocated;

    // The reply being built and its querier.
    char reply[QUERY_PACKET_MAX + 1];
    int32_t replyLength;
    uint32_t replyAddress;
    int32_t replyPort;
    char values[2][256];  // the query's values, alternating
    int32_t valueTurn;

    // Reply rate limit per sender address: a burst of queries, then one per
    // refill interval; an interval of 0 answers everything.
    int32_t replyBurst;
    int32_t replyRefillMsec;
    querySender_t senders[QUERY_SENDERS];

    MasterReport_Sink sink;
    void *sinkUser;
} masterReport_t;

// Results of MasterReport_Init.
enum { MASTERREPORT_OK = 0, MASTERREPORT_NO_SOCKET = 1, MASTERREPORT_NO_PORT = 2 };

// Opens the socket on bindAddress (a dotted address or a host name; empty
// or "localhost" is every interface, another loopback address only the
// loopback), trying basePort and up to 99 ports above it (0: the system's
// choice), and starts looking up the master ("host" or "host:port", port
// 27900 by default). With out, the record is allocated and returned there;
// without, the module's own record is used.
int MasterReport_Init(masterReport_t **out, const char *bindAddress, int basePort,
                      const char *gameName, const char *secretKey, const char *master,
                      MasterReport_Builder basic, MasterReport_Builder info,
                      MasterReport_Builder rules, MasterReport_Builder players, void *user);
// A heartbeat with state value 1.
void MasterReport_SendStateChanged(masterReport_t *rec);
// The heartbeat timer, then every waiting query.
void MasterReport_ProcessQueries(masterReport_t *rec);
// Closes the socket; an allocated record is freed.
void MasterReport_Shutdown(masterReport_t *rec);
// The module's own record, which Init fills without an out pointer.
masterReport_t *MasterReport_Record(void);

// One received datagram, as the reader takes it: cut to 255 bytes, ended at
// its first zero byte, subject to the sender's rate limit, then parsed.
void MasterReport_HandleDatagram(masterReport_t *rec, const void *data, int length,
                                 uint32_t address, int port);

// The proof of a challenge: the keyed cipher over the challenge, then the
// encoding. out needs 4 characters per 3 bytes of challenge, plus one.
void MasterReport_Encrypt(const char *key, unsigned char *data, int length);
int MasterReport_Encode(const unsigned char *data, int length, char *out);
