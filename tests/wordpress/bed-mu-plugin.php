<?php
/*
 * Plugin Name: Orbisle test bed
 * Description: Settings of the throwaway test site only.
 */

// The bed serves plain HTTP on 127.0.0.1, where WordPress would otherwise
// refuse application passwords.
add_filter('wp_is_application_passwords_available', '__return_true');
