#!/usr/bin/python3
# Connects a player named "probe" to the server at the port (argument 1),
# with the protocol library in the folder of argument 2; prints "accepted"
# when the connect is answered.
import socket, sys
sys.path.insert(0, sys.argv[2])
import twproto as tp
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(1.0)
to = ('127.0.0.1', int(sys.argv[1]))
def ask(p):
    s.sendto(p, to)
    try:
        return tp.parse_oob(s.recv(65536))[1].decode('latin-1')
    except Exception:
        return ''
answer = ask(tp.oob_print('getchallenge', tp.DIR_FROM_CLIENT))
if not answer.startswith('challengeResponse'):
    print('no challenge: ' + answer); sys.exit(0)
challenge = answer.split()[1]
info = '\\challenge\\%s\\qport\\77\\protocol\\8\\name\\probe' % challenge
answer = ask(tp.oob_data(('connect "%s"' % info).encode('latin-1'), tp.DIR_FROM_CLIENT))
print('accepted' if answer.startswith('connectResponse') else 'refused: ' + answer)
