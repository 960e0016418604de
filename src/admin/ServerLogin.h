#pragma once
// The password of a database server, asked once at start when the server wants one that libpq's
// password file does not hold.
class QWidget;

namespace zeph {

// With the data on a database server (Database.ini): connects once before the login. When the
// server asks for a password, asks the user for it (up to three tries) and keeps it in memory for
// this run. False when the user gives up. Any other failure is left to the login, which names it.
bool ConnectToServer(QWidget* parent = nullptr);

} // namespace zeph
