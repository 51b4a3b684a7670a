<?php
// Installs WordPress into the bed's empty database, activates the test
// plugin and creates the two users with application passwords. Run from the
// bed's WordPress folder; writes the users to the shell file named by argv[1].

define('WP_INSTALLING', true);
$_SERVER['HTTP_HOST'] = '127.0.0.1';
$_SERVER['REQUEST_URI'] = '/';

// No notification mail from the installer.
function wp_new_blog_notification($blog_title, $blog_url, $user_id, $password)
{
}

require getcwd() . '/wp-load.php';
require_once ABSPATH . 'wp-admin/includes/upgrade.php';
require_once ABSPATH . 'wp-admin/includes/plugin.php';

// wp_install() probes pretty permalinks with an HTTP request to the site
// unless a structure is already set; there is no server yet.
$permalinks = function () {
    return '/%postname%/';
};
add_filter('pre_option_permalink_structure', $permalinks);
$result = wp_install('Orbisle Test Bed', 'admin', 'admin@example.org', false, '', wp_generate_password(24));
remove_filter('pre_option_permalink_structure', $permalinks);
if (is_wp_error($result)) {
    fwrite(STDERR, $result->get_error_message() . "\n");
    exit(1);
}
update_option('permalink_structure', '/%postname%/');
flush_rewrite_rules(true);

$activated = activate_plugin('orbisle-test/orbisle-test.php');
if (is_wp_error($activated)) {
    fwrite(STDERR, $activated->get_error_message() . "\n");
    exit(1);
}

$lines = '';
foreach (['EDITOR' => ['editor', 'editor'], 'READER' => ['reader', 'subscriber']] as $key => [$login, $role]) {
    $id = wp_insert_user([
        'user_login' => $login,
        'user_pass' => wp_generate_password(24),
        'user_email' => $login . '@example.org',
        'role' => $role,
    ]);
    if (is_wp_error($id)) {
        fwrite(STDERR, $id->get_error_message() . "\n");
        exit(1);
    }
    $created = WP_Application_Passwords::create_new_application_password($id, ['name' => 'Orbisle tests']);
    if (is_wp_error($created)) {
        fwrite(STDERR, $created->get_error_message() . "\n");
        exit(1);
    }
    // As WordPress shows it to the user: groups of four separated by blanks.
    $password = WP_Application_Passwords::chunk_password($created[0]);
    $lines .= "ORBISLE_WP_{$key}=" . escapeshellarg($login) . "\n";
    $lines .= "ORBISLE_WP_{$key}_PASSWORD=" . escapeshellarg($password) . "\n";
}
file_put_contents($argv[1], $lines);
